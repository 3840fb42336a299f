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
    std::string url;
    std::vector<Header> headers; // sent in this order, after the client's own Host
    std::string body;
};

struct Reply {
    long status = 0;
    std::string content_type; // the Content-Type header's value; empty when there is none
    std::string body;         // the raw bytes
};

struct HttpError {
    std::string message; // what went wrong, for the log
};

// POSTs the body. Server certificates are checked against the root certificates built into the program
// (the system's store is not consulted); HTTP/2 when the server offers it; the system's proxy settings;
// up to ten redirects. A header value holding a line break or another control character is refused
// before anything is sent.
std::expected<Reply, HttpError> post(const Request& request);

} // namespace corvella::http
