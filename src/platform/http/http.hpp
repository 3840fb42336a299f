#pragma once

#include <expected>
#include <string>
#include <vector>

// HTTPS requests to the maker's service.
//
// Every call makes a client of its own (no connection is shared between calls) and blocks the calling
// thread until the whole reply has arrived, with no time limit of any kind. Any thread.
namespace corvella::http {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string url;             // https only, for the request and for every redirect
    std::vector<Header> headers; // sent in this order, after the client's own Host
    std::string body;            // any bytes
};

// The reply at the end of the redirects, whatever its status.
struct Reply {
    long status = 0;
    std::string content_type; // the Content-Type header's value; empty when there is none
    std::string body;         // the raw bytes
};

struct HttpError {
    std::string message; // what went wrong, for the log; never holds a header's value
};

// POSTs the body. After Host and the caller's headers the client adds only "Accept: */*" (unless the
// caller gives one) and Content-Length: no user agent, no Accept-Encoding, no cookies, no Expect, and no
// Content-Type of its own. Server certificates are checked against the root certificates built into the
// program (the system's store is not consulted); HTTP/2 when the server offers it; the system's proxy
// settings (https_proxy, no_proxy...); up to ten redirects, and a redirect to another host or port drops
// Authorization. A header name that is not a token, or a value holding a line break or another control
// character (a tab aside), is refused before anything is sent.
std::expected<Reply, HttpError> post(const Request& request);

} // namespace corvella::http
