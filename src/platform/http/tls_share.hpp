#pragma once

#include <curl/curl.h>

// What the requests of one process share while each keeps its own client and connection: the built-in
// root certificates, read once (and each decoded only when a verification first needs it), and the TLS
// sessions of earlier requests, which let a later request
// resume its session instead of making a full handshake.
namespace corvella::http {

// CURLOPT_SSL_CTX_FUNCTION: gives a new TLS context the built-in roots. The context keeps its own small
// store, whose only source is the shared set, from which it takes the few certificates a chain needs; libcurl may still write to that store (its verification flags, a proxy's CA file), never to the
// shared set. Any thread.
CURLcode use_built_in_roots(CURL* handle, void* ssl_ctx, void* user);

// The share handle holding the TLS session cache of every request (and nothing else: no connections, no
// cookies, no name lookups). Lives for the whole process. Nothing when libcurl cannot make one; requests
// then make full handshakes. Any thread.
CURLSH* session_share();

// How many times the built-in roots have been read in this process (for tests: at most once).
int built_in_roots_parsed();

} // namespace corvella::http
