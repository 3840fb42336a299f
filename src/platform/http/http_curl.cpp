// The HTTPS client over libcurl: one easy handle per call, so no connection outlives its call. What the
// calls share is only what makes a new connection cheaper: the built-in root certificates and the cache of
// TLS sessions.
#include "platform/http/http.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "platform/http/tls_share.hpp"

namespace corvella::http {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The characters of a field name (RFC 9110 token).
bool is_token_char(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// curl writes values out as they are: a line break would end the header and start another.
bool is_value_char(unsigned char c)
{
    return c == '\t' || (c >= 0x20 && c != 0x7f);
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The name as it may appear in a log: control characters escaped. Values are never shown (tokens).
std::string printable(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += fmt::format("\\x{:02x}", byte);
        } else {
            shown += c;
        }
    }
    return shown;
}

std::optional<Error> check_header(const Header& header)
{
    if (header.name.empty() || !std::ranges::all_of(header.name, [](char c) {
            return is_token_char(static_cast<unsigned char>(c));
        })) {
        return Error{fmt::format("the header name \"{}\" is not a valid field name", printable(header.name))};
    }
    if (!std::ranges::all_of(header.value, [](char c) { return is_value_char(static_cast<unsigned char>(c)); })) {
        return Error{fmt::format("the value of the header \"{}\" holds a control character", header.name)};
    }
    return std::nullopt;
}

// curl's forms: "Name: value" sends the value; a blank value needs "Name;" ("Name:" would remove the header).
std::string header_line(const Header& header)
{
    const bool blank = std::ranges::all_of(header.value, [](char c) { return c == ' ' || c == '\t'; });
    return blank ? header.name + ";" : header.name + ": " + header.value;
}

bool has_header(const Request& request, std::string_view name)
{
    return std::ranges::any_of(request.headers,
                               [&](const Header& header) { return equals_ignoring_case(header.name, name); });
}


std::optional<Error> start_curl()
{
    // Once per process, and thread-safe: the first caller runs it while the others wait.
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK) {
        return Error{fmt::format("cannot start libcurl: {}", curl_easy_strerror(started))};
    }
    return std::nullopt;
}

enum class Method { Get, Post };

// Where curl writes the body: a string, or a download's sink.
struct BodyTarget {
    CURL* handle = nullptr;
    std::string* text = nullptr;
    std::size_t text_limit = 0; // the longest `text` taken
    bool too_long = false;      // the reply went past `text_limit`
    const DownloadSink* sink = nullptr;
    bool started = false;
    long refused_status = 0; // a download's final status outside 2xx
    bool stopped = false;    // the sink asked to stop
    // The stall limit's watch: the bytes so far, both ways, and when the last of them went or came.
    std::chrono::milliseconds stall_limit{0};
    curl_off_t moved = 0;
    std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
    bool stalled = false;
};

// curl calls this about once a second while the transfer runs, connecting included.
int watch_stall(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto& target = *static_cast<BodyTarget*>(data);
    const auto now = std::chrono::steady_clock::now();
    // A large prompt still going up on a slow line is no stall.
    if (const curl_off_t moved = received + sent; moved != target.moved) {
        target.moved = moved;
        target.last_byte = now;
        return 0;
    }
    if (now - target.last_byte >= target.stall_limit) {
        target.stalled = true;
        return 1; // ends the transfer
    }
    return 0;
}

bool is_success(long status)
{
    return status >= 200 && status < 300;
}

void start_download(BodyTarget& target)
{
    if (target.started) {
        return;
    }
    target.started = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(target.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) {
        length = -1;
    }
    if (target.sink->started) {
        target.sink->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                         : std::nullopt);
    }
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& target = *static_cast<BodyTarget*>(user);
    const std::size_t length = size * count;
    if (target.text != nullptr) {
        if (length > target.text_limit - target.text->size()) {
            target.too_long = true;
            return 0; // curl ends the transfer with an error
        }
        try {
            std::string& text = *target.text;
            if (text.size() + length > text.capacity()) {
                // Doubling as usual, but never past the limit: a body near it takes its own size.
                text.reserve(std::min(target.text_limit, std::max(2 * text.capacity(), text.size() + length)));
            }
            text.append(data, length);
        } catch (...) {
            return 0;
        }
        return length;
    }
    // Only the final reply's body gets here: curl skips the bodies of the redirects it follows.
    long status = 0;
    curl_easy_getinfo(target.handle, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
        target.refused_status = status;
        return 0;
    }
    try {
        start_download(target);
        if (!target.sink->piece(std::string_view(data, length))) {
            target.stopped = true;
            return 0;
        }
    } catch (...) {
        target.stopped = true;
        return 0;
    }
    return length;
}

std::expected<long, Error> perform(const Request& request, Method method, BodyTarget& target,
                                   std::string* content_type)
{
    for (const auto& header : request.headers) {
        if (auto refused = check_header(header)) {
            return std::unexpected(std::move(*refused));
        }
    }
    if (auto failed = start_curl()) {
        return std::unexpected(std::move(*failed));
    }

    // The caller's headers in their order, then the client's Accept. Host and Content-Length are curl's
    // own. "Name:" keeps curl from adding a header: Expect (it would announce, and wait for, "100 Continue"
    // before a large body) and its form Content-Type when the caller gives none.
    std::vector<std::string> lines;
    for (const auto& header : request.headers) {
        lines.push_back(header_line(header));
    }
    if (!has_header(request, "Accept")) {
        lines.emplace_back("Accept: */*");
    }
    if (method == Method::Post) {
        for (const char* name : {"Expect", "Content-Type"}) {
            if (!has_header(request, name)) {
                lines.push_back(std::string(name) + ":");
            }
        }
    }
    HeaderList header_list;
    for (const auto& line : lines) {
        curl_slist* longer = curl_slist_append(header_list.get(), line.c_str());
        if (longer == nullptr) {
            return std::unexpected(Error{"out of memory for the request's headers"});
        }
        static_cast<void>(header_list.release());
        header_list.reset(longer);
    }

    // Declared before the handle, so they outlive it: curl writes into them until it is cleaned up.
    std::array<char, CURL_ERROR_SIZE> details{};
    Easy easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(Error{"cannot create a libcurl handle"});
    }

    CURL* handle = easy.get();
    target.handle = handle;
    CURLcode set = CURLE_OK;
    const auto option = [&](CURLoption name, auto value) {
        if (set == CURLE_OK) {
            set = curl_easy_setopt(handle, name, value);
        }
    };
    option(CURLOPT_ERRORBUFFER, details.data());
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_URL, request.url.c_str());
    option(CURLOPT_PROTOCOLS_STR, "https");
    option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    if (method == Method::Post) {
        option(CURLOPT_POST, 1L);
        option(CURLOPT_POSTFIELDS, request.body.data());
        option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        option(CURLOPT_HTTPGET, 1L);
    }
    option(CURLOPT_HTTPHEADER, header_list.get());
    option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    // curl keeps a custom Authorization header only while redirects stay on the same host and port.
    option(CURLOPT_FOLLOWLOCATION, 1L);
    option(CURLOPT_MAXREDIRS, 10L);
    // curl has no limit for the transfer, but 300 s for connecting unless told otherwise.
    option(CURLOPT_CONNECTTIMEOUT_MS, request.connect_limit.count() > 0
                                          ? static_cast<long>(request.connect_limit.count())
                                          : std::numeric_limits<long>::max());
    if (request.stall_limit.count() > 0) {
        // Measured from the last byte received, not averaged as curl's low-speed limit is (over five
        // seconds, which would let a burst hide a stall).
        target.stall_limit = request.stall_limit;
        target.last_byte = std::chrono::steady_clock::now();
        option(CURLOPT_XFERINFOFUNCTION, &watch_stall);
        option(CURLOPT_XFERINFODATA, &target);
        option(CURLOPT_NOPROGRESS, 0L);
    }
    // Only the built-in roots, read once per process and handed to each TLS context: no CA file, no CA
    // folder, so the system's store plays no part. (A proxy reached over HTTPS is the system's own
    // setting and keeps curl's defaults.)
    option(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    option(CURLOPT_SSL_CTX_FUNCTION, &use_built_in_roots);
    // A later call resumes the TLS session of an earlier one to the same origin: a shorter handshake on a
    // connection that is still its own.
    if (CURLSH* share = session_share()) {
        option(CURLOPT_SHARE, share);
    }
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    if (target.text != nullptr) {
        // A reply that announces a longer body fails before any of it is read.
        option(CURLOPT_MAXFILESIZE_LARGE,
               static_cast<curl_off_t>(std::min<std::size_t>(target.text_limit, std::numeric_limits<curl_off_t>::max())));
    }
    option(CURLOPT_WRITEFUNCTION, &write_body);
    option(CURLOPT_WRITEDATA, &target);
    if (set != CURLE_OK) {
        return std::unexpected(Error{fmt::format("cannot set up the request: {}", curl_easy_strerror(set))});
    }

    const CURLcode done = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (target.sink != nullptr && (target.refused_status != 0 || (done == CURLE_OK && !is_success(status)))) {
        return std::unexpected(Error{fmt::format("the server answered with status {}",
                                                 target.refused_status != 0 ? target.refused_status : status)});
    }
    if (target.too_long || done == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(Error{fmt::format("the reply is longer than {} bytes", target.text_limit)});
    }
    if (target.stopped) {
        return std::unexpected(Error{"the download was stopped"});
    }
    if (target.stalled) {
        const auto limit = target.stall_limit.count();
        return std::unexpected(Error{limit % 1000 == 0 ? fmt::format("no byte arrived for {} s", limit / 1000)
                                                       : fmt::format("no byte arrived for {} ms", limit)});
    }
    if (done != CURLE_OK) {
        const std::string_view detail(details.data());
        return std::unexpected(Error{detail.empty() ? std::string(curl_easy_strerror(done))
                                                        : fmt::format("{}: {}", curl_easy_strerror(done), detail)});
    }
    if (target.sink != nullptr) {
        start_download(target);
    }
    const char* type = nullptr;
    if (content_type != nullptr && curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
        type != nullptr) {
        *content_type = type;
    }
    return status;
}

std::expected<Reply, Error> fetch(const Request& request, Method method)
{
    Reply reply;
    BodyTarget target{.text = &reply.body, .text_limit = request.reply_limit};
    auto status = perform(request, method, target, &reply.content_type);
    if (!status) {
        return std::unexpected(std::move(status.error())); // what was read of the body goes with `reply`
    }
    reply.status = *status;
    return reply;
}

} // namespace

std::expected<Reply, Error> post(const Request& request)
{
    return fetch(request, Method::Post);
}

std::expected<Reply, Error> get(const Request& request)
{
    return fetch(request, Method::Get);
}

std::expected<void, Error> download(const Request& request, const DownloadSink& sink)
{
    BodyTarget target{.sink = &sink};
    auto status = perform(request, Method::Get, target, nullptr);
    if (!status) {
        return std::unexpected(std::move(status.error()));
    }
    return {};
}

} // namespace corvella::http
