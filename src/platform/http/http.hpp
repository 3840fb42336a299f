#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

// HTTPS requests to the maker's service.
//
// Every call makes a client of its own (no connection is shared between calls) and blocks the calling
// thread until the whole reply has arrived, with no time limit unless the request sets one. Any thread.
namespace corvella::http {

struct Header {
    std::string name;
    std::string value;
};

// The longest reply body `post` and `get` take: far beyond any text a user pastes.
inline constexpr std::size_t max_reply_body = std::size_t{64} * 1024 * 1024;

struct Request {
    std::string url;             // https only, for the request and for every redirect
    std::vector<Header> headers; // sent in this order, after the client's own Host
    std::string body;            // any bytes
    // `post` and `get`: a longer reply body is an error, and what was read of it is let go.
    std::size_t reply_limit = max_reply_body;
    // Zero: no limit. Otherwise the call fails when no byte goes either way for this long (connecting and
    // waiting for the reply's head included): a stalled server. Never a limit on the whole call's time, so
    // a slow reply that keeps coming is taken whole.
    std::chrono::milliseconds stall_limit{0};
    // Zero: no limit. Otherwise the call fails when the connection (name, TCP and TLS) is not made within
    // this time: a server that takes the connection and never answers its handshake.
    std::chrono::milliseconds connect_limit{0};
};

// The reply at the end of the redirects, whatever its status.
struct Reply {
    long status = 0;
    std::string content_type; // the Content-Type header's value; empty when there is none
    std::string body;         // the raw bytes
};

// POSTs the body. After Host and the caller's headers the client adds only "Accept: */*" (unless the
// caller gives one) and Content-Length: no user agent, no Accept-Encoding, no cookies, no Expect, and no
// Content-Type of its own. Server certificates are checked against the root certificates built into the
// program (the system's store is not consulted); HTTP/2 when the server offers it; the system's proxy
// settings (https_proxy, no_proxy...); up to ten redirects, and a redirect to another host or port drops
// Authorization. A header name that is not a token, or a value holding a line break or another control
// character (a tab aside), is refused before anything is sent.
// A reply body longer than the request's `reply_limit` is an error ("the reply is longer than N bytes"),
// found from its Content-Length before any of it is read, or as the bytes arrive.
// An error's message says what went wrong, for the log; it never holds a header's value.
std::expected<Reply, Error> post(const Request& request);

// GETs the URL (the request's body is not sent) with the same client as `post`.
std::expected<Reply, Error> get(const Request& request);

// Where a download's body goes, piece by piece, as it arrives.
struct DownloadSink {
    // Once, before the first piece (or at the end, for an empty body): the body's announced length, if any.
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    // Each piece of the body; false stops the download with an error.
    std::function<bool(std::string_view piece)> piece;
};

// GETs the URL with the same client as `post` and hands the body of a 2xx reply to `sink`. Any other
// final status is an error before any of its body reaches the sink.
std::expected<void, Error> download(const Request& request, const DownloadSink& sink);

} // namespace corvella::http
