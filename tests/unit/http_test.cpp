// The HTTPS client against a real local HTTPS server: the stand-in service (tests/fixtures/service.mjs),
// whose certificate is signed by the test build's own root.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "build_settings.hpp"
#include "embed_test_files.hpp"
#include "platform/http/http.hpp"
#include "platform/http/roots.hpp"
#include "platform/http/tls_share.hpp"
#include "support/process.hpp"
#include "support/stand_in_service.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::ServiceReply;
using test::ServiceRequest;
using test::StandInOptions;
using test::StandInService;
using test::TempFolder;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The HTTP/1.1 head tests spell this path out literally, so changing it means changing those
// expected heads as well.
constexpr const char* endpoint = "/api/shortcut-action";
// Used to build the Authorization header and to check which hops keep it; the refused-header test
// looks for "Bearer" in messages, not for this value.
constexpr const char* token = "tok-3f9a.Zq";

// What the action sends: the token, the JSON type, and the body.
http::Request action_request(const std::string& origin, std::string body)
{
    // The header order here is the order the HTTP/2 and HTTP/1.1 tests expect on the wire:
    // Authorization, then Content-Type, then the client's own Accept and Content-Length.
    return {
        .url = origin + endpoint,
        .headers = {{"Authorization", "Bearer "s + token}, {"Content-Type", "application/json"}},
        .body = std::move(body),
    };
}

// A body with UTF-8, an escaped line break and a NUL byte in it (a length taken by strlen would cut it).
const std::string small_body = "{\"prompt\":\"Translate:\\nGr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93\",\"shortcut\":\"Ctrl+Shift+K\"}\0!"s;

// Beyond the size at which curl would otherwise announce "Expect: 100-continue" and wait.
std::string large_body()
{
    // Two mebibytes of 'x' inside the JSON wrapper; the tests compare the whole body and its exact
    // size against the Content-Length the server saw, so the body has to arrive complete.
    return "{\"prompt\":\"" + std::string(2 * 1024 * 1024, 'x') + "\",\"shortcut\":\"Alt+F1\"}";
}

// Returns the value of the first header whose name matches byte for byte, and nullopt if there is
// none. HTTP/2 names arrive in lowercase, so callers pass lowercase names, and pseudo-headers such
// as ":authority" match too. Comparing the result with std::nullopt is how the tests assert that a
// token was dropped.
std::optional<std::string> header_value(const ServiceRequest& request, std::string_view name)
{
    for (const auto& [key, value] : request.headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Packs status, content type and body into one tuple, so a single EXPECT_EQ compares all three and
// gtest prints each of them on failure.
auto whole(const http::Reply& reply)
{
    return std::tuple(reply.status, reply.content_type, reply.body);
}

// Sets an environment variable for the scope (nothing: removes it), then puts back what was there.
class ScopedVariable {
public:
    // The old value is copied into m_old before set() runs, because the string getenv points to
    // may be overwritten by the setenv or unsetenv that follows.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        set(value);
    }
    // Copying is deleted because each copy would restore the variable again on destruction, out of
    // the scope order the destructors rely on.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { set(m_old); }

private:
    // setenv's last argument 1 overwrites any existing value. nullopt removes the variable instead
    // of setting it to "", so "absent" and "empty" stay two distinct cases.
    void set(const std::optional<std::string>& value)
    {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    // Only the pointer is kept; every caller passes a string literal, which outlives the object.
    const char* m_name;
    // nullopt here means the variable was absent before, so the destructor removes it again.
    std::optional<std::string> m_old;
};

// The stand-in on the test build's origin, with HTTP/2 offered.
class Http : public testing::Test {
protected:
    StandInService m_service;
};

TEST_F(Http, TheTestBuildsOriginIsTheStandInOverHttp2WithExactlyTheseHeaders)
{
    ASSERT_TRUE(m_service.started());
    ASSERT_EQ(std::string(build::api_origin), m_service.origin());
    for (const auto& body : {small_body, large_body()}) {
        SCOPED_TRACE(body.size());
        m_service.forget_requests();
        const auto reply = http::post(action_request(build::api_origin, body));
        ASSERT_TRUE(reply) << reply.error().message << m_service.log();
        EXPECT_EQ(reply->status, 200);

        const auto requests = m_service.requests();
        ASSERT_EQ(requests.size(), 1U);
        const auto& request = requests[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, endpoint);
        EXPECT_EQ(request.http_version, "2.0");
        // Compared as an ordered vector, so the order, the exact lowercase names and the absence
        // of any extra header (such as expect or user-agent) all count. content-length is
        // body.size(), which for small_body includes the NUL and the byte after it.
        const Headers expected = {
            {":method", "POST"},
            {":path", endpoint},
            {":scheme", "https"},
            {":authority", "127.0.0.1:58443"},
            {"authorization", "Bearer "s + token},
            {"content-type", "application/json"},
            {"accept", "*/*"},
            {"content-length", std::to_string(body.size())},
        };
        EXPECT_EQ(request.headers, expected);
        // EXPECT_TRUE over == keeps gtest from printing two multi-megabyte strings when the bodies
        // differ; only the arrived size is printed.
        EXPECT_TRUE(request.body == body) << "the body differs; " << request.body.size() << " bytes arrived";
    }
}

TEST(HttpOverHttp1, WithoutHttp2OfferedTheHeadIsExactlyThis)
{
    StandInService service({.port = 0, .http2 = false});
    ASSERT_TRUE(service.started());
    for (const auto& body : {small_body, large_body()}) {
        SCOPED_TRACE(body.size());
        service.forget_requests();
        const auto reply = http::post(action_request(service.origin(), body));
        ASSERT_TRUE(reply) << reply.error().message << service.log();

        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_EQ(requests[0].http_version, "1.1");
        // The head is compared raw, CRLFs included. So even the 2 MiB body goes out with no Expect
        // header, and Host carries whatever port the service reports.
        EXPECT_EQ(requests[0].head, fmt::format("POST /api/shortcut-action HTTP/1.1\r\n"
                                                "Host: 127.0.0.1:{}\r\n"
                                                "Authorization: Bearer {}\r\n"
                                                "Content-Type: application/json\r\n"
                                                "Accept: */*\r\n"
                                                "Content-Length: {}\r\n\r\n",
                                                service.port(), token, body.size()));
        EXPECT_TRUE(requests[0].body == body) << "the body differs; " << requests[0].body.size() << " bytes arrived";
    }
}

TEST(HttpOverHttp1, ValuesWithTabsOtherBytesOrNothingAfterTheSchemeGoOutAsGiven)
{
    StandInService service({.port = 0, .http2 = false});
    ASSERT_TRUE(service.started());
    // An empty token still makes a request: "Bearer " and nothing after it.
    const http::Request request = {
        .url = service.origin() + endpoint,
        .headers = {{"Authorization", "Bearer "},
                    {"X-Tab", "a\tb"},
                    {"X-Utf8", "Gr\xc3\xbc\xc3\x9f" "e \xff"},
                    {"X-Empty", ""}},
        .body = "{}",
    };
    const auto reply = http::post(request);
    ASSERT_TRUE(reply) << reply.error().message << service.log();
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    // "X-Empty:" has nothing after the colon, while "Bearer " keeps its trailing space. The tab
    // and the 0xff byte pass through unchanged, and Content-Length is 2 for the "{}" body.
    EXPECT_EQ(requests[0].head, fmt::format("POST /api/shortcut-action HTTP/1.1\r\n"
                                            "Host: 127.0.0.1:{}\r\n"
                                            "Authorization: Bearer \r\n"
                                            "X-Tab: a\tb\r\n"
                                            "X-Utf8: Gr\xc3\xbc\xc3\x9f" "e \xff\r\n"
                                            "X-Empty:\r\n"
                                            "Accept: */*\r\n"
                                            "Content-Length: 2\r\n\r\n",
                                            service.port()));
}

TEST_F(Http, AHeaderThatCouldEndTheLineIsRefusedBeforeAnythingIsSent)
{
    // The values carry a CR, LF, NUL, DEL or ESC byte; the names are empty or contain a newline, a
    // space or a colon. The NUL case needs the s suffix: without it the literal would stop at the
    // NUL and become a valid "Bearer to".
    const std::vector<http::Header> refused = {
        {"Authorization", "Bearer tok\n"},
        {"Authorization", "Bearer tok\r"},
        {"Authorization", "Bearer tok\r\nX-Injected: 1"},
        {"Authorization", "Bearer to\0k"s},
        {"Authorization", "Bearer tok\x7f"},
        {"Authorization", "Bearer tok\x1b"},
        {"Authorization\n", "Bearer tok"},
        {"Author ization", "Bearer tok"},
        {"Authorization:", "Bearer tok"},
        {"", "Bearer tok"},
    };
    for (const auto& header : refused) {
        SCOPED_TRACE(testing::PrintToString(header.name) + " " + testing::PrintToString(header.value));
        auto request = action_request(m_service.origin(), small_body);
        // Inserted at the front, so the bad header comes first, ahead of the valid Authorization
        // and Content-Type headers.
        request.headers.insert(request.headers.begin(), header);
        const auto reply = http::post(request);
        ASSERT_FALSE(reply);
        // The message may reach the log: it names the header, never the value (a token).
        EXPECT_EQ(reply.error().message.find("Bearer"), std::string::npos) << reply.error().message;
    }
    EXPECT_TRUE(m_service.requests().empty());
}

TEST_F(Http, TheStatusTheContentTypeAndTheRawBodyComeBackWhateverTheyAre)
{
    // 256 bytes, 0 through 255 in order, so the body covers NUL, control bytes and bytes above
    // 127.
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    struct Case {
        ServiceReply sent;
        http::Reply expected;
    };
    // Fields left out of ServiceReply keep their defaults, which the expected Reply shows: status
    // 200 and "application/json". The last case sends no content type at all, which the client
    // reports as an empty string, along with an empty body.
    const std::vector<Case> cases = {
        {{.status = 500, .body = R"({"code":"token_limit_exceeded"})"},
         {500, "application/json", R"({"code":"token_limit_exceeded"})"}},
        {{.body = every_byte, .content_type = "application/octet-stream"},
         {200, "application/octet-stream", every_byte}},
        {{.body = "\xff\xfe{\0}\0"s, .content_type = "application/json; charset=utf-16le"},
         {200, "application/json; charset=utf-16le", "\xff\xfe{\0}\0"s}},
        {{.status = 404, .content_type = std::nullopt}, {404, "", ""}},
    };
    StandInService http1({.port = 0, .http2 = false});
    // The same cases run over HTTP/2 (the fixture) and HTTP/1.1, so both protocol paths must
    // return identical raw results.
    for (StandInService* service : {&m_service, &http1}) {
        ASSERT_TRUE(service->started());
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("port {}, status {}", service->port(), c.sent.status));
            // Each case scripts exactly the one reply that its single post consumes.
            service->script({c.sent});
            const auto reply = http::post(action_request(service->origin(), small_body));
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(whole(*reply), whole(c.expected));
        }
    }
}

// ru_maxrss is the process's peak resident size, in kilobytes on Linux. A peak never falls, so
// tests compare it before and after the work; a higher peak reached earlier in the process can
// hide growth.
long peak_resident_kib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of `size` bytes without writing them: a sparse file reads as zeros.
std::filesystem::path sized_file(const TempFolder& folder, std::size_t size)
{
    // The file is named by its size, so the limit and limit+1 files are separate. resize_file
    // extends the empty file with zeros without writing them, which is why a successful reply must
    // equal std::string(size, '\0').
    const auto path = folder.path() / fmt::format("reply-{}", size);
    test::write_file(path, "");
    std::filesystem::resize_file(path, size);
    return path;
}

TEST_F(Http, AReplyLongerThanItsLimitIsAnErrorWhetherItsLengthIsAnnouncedOrNot)
{
    // 1024 * 1024 = 1048576, the number that appears in the expected message.
    constexpr std::size_t limit = 1024 * 1024;
    const TempFolder folder;
    // With a length, the client can refuse on the announced size; without one, it must count bytes
    // as they arrive. Both paths must give the same message, and exactly `limit` bytes must still
    // pass, so the bound is inclusive.
    for (const bool no_length : {false, true}) {
        for (const std::size_t size : {limit, limit + 1}) {
            SCOPED_TRACE(fmt::format("{} bytes{}", size, no_length ? " without a length" : ""));
            m_service.serve_file("/reply", sized_file(folder, size), no_length);
            http::Request request{.url = m_service.origin() + "/reply"};
            request.reply_limit = limit;
            const auto reply = http::get(request);
            if (size <= limit) {
                ASSERT_TRUE(reply) << reply.error().message;
                EXPECT_EQ(reply->body, std::string(size, '\0'));
            } else {
                ASSERT_FALSE(reply);
                EXPECT_EQ(reply.error().message, "the reply is longer than 1048576 bytes");
            }
        }
    }
    // The action's own call, answered in one piece with its length.
    m_service.script({{.body = std::string(limit + 1, 'x')}});
    auto request = action_request(m_service.origin(), small_body);
    request.reply_limit = limit;
    const auto reply = http::post(request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, "the reply is longer than 1048576 bytes");
}

TEST_F(Http, AReplyPastSixtyFourMebibytesIsAnErrorAndTakesNoMoreMemoryThanThat)
{
    // Four times the limit, sent without a length: only counting the bytes as they come stops it.
    const TempFolder folder;
    // The file is sparse, so serving four times the limit costs the test disk space only for what
    // is actually read.
    m_service.serve_file("/reply", sized_file(folder, 4 * http::max_reply_body), /*no_length=*/true);
    // Taken after the file exists and before the call, so the difference counts only what the get
    // allocates.
    const long before = peak_resident_kib();
    const auto reply = http::get({.url = m_service.origin() + "/reply"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, fmt::format("the reply is longer than {} bytes", http::max_reply_body));
    // The limit's bytes, half of them again while the buffer grows, and what the HTTP/2 client takes in
    // ahead of us (its window: 32 MiB); far from the four times the limit sent. (The address sanitizer
    // holds freed blocks back for a while, so its peak says nothing about what was let go.)
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak_resident_kib() - before, static_cast<long>(3 * http::max_reply_body / 1024));
#else
    // Under the address sanitizer `before` is otherwise unused; the cast keeps the unused-variable
    // warning away.
    static_cast<void>(before);
#endif
}

TEST_F(Http, RedirectsAreFollowedTenTimesButNotEleven)
{
    // Ten hops must succeed and eleven must fail: the client follows at most ten redirects.
    for (const int hops : {10, 11}) {
        SCOPED_TRACE(hops);
        m_service.forget_requests();
        std::vector<ServiceReply> replies;
        for (int hop = 1; hop <= hops; ++hop) {
            // Each scripted reply redirects to /hop/N. With 10 hops there are 11 requests: the
            // original plus /hop/1 through /hop/10, the last one answered with the success body.
            replies.push_back({.redirect = fmt::format("/hop/{}", hop)});
        }
        replies.push_back({.body = R"({"code":"success","result":"arrived"})"});
        m_service.script(replies);

        const auto reply = http::post(action_request(m_service.origin(), small_body));
        const auto requests = m_service.requests();
        if (hops == 10) {
            ASSERT_TRUE(reply) << reply.error().message;
            EXPECT_EQ(whole(*reply), whole({200, "application/json", R"({"code":"success","result":"arrived"})"}));
            ASSERT_EQ(requests.size(), 11U);
            EXPECT_EQ(requests.back().path, "/hop/10");
        } else {
            EXPECT_FALSE(reply);
            // With 11 hops the client sends the original plus ten followed requests and stops at
            // the eleventh redirect, so eleven requests again.
            EXPECT_EQ(requests.size(), 11U); // the eleventh redirect is not followed
            // Of the twelve scripted replies only eleven were used; this drops the leftover
            // success reply so it cannot answer the first call of a later test.
            m_service.forget_replies();
        }
        // The same host all along: the token goes with every hop.
        for (const auto& request : requests) {
            // Every hop is a relative path on the same host and port, so every recorded request,
            // including the first, must carry the token.
            EXPECT_EQ(header_value(request, "authorization"), "Bearer "s + token) << request.path;
        }
    }
}

TEST_F(Http, ARedirectToAnotherHostOrPortLosesTheToken)
{
    // localhost is another host name for the same stand-in (its certificate names both).
    StandInService other_port({.port = 0});
    ASSERT_TRUE(other_port.started());
    for (const auto& [target, authority] :
         {std::pair(&m_service, fmt::format("localhost:{}", m_service.port())),
          std::pair(&other_port, fmt::format("127.0.0.1:{}", other_port.port()))}) {
        SCOPED_TRACE(authority);
        m_service.forget_requests();
        // A 307 keeps the method and the body. The redirect is an absolute URL, so the authority
        // changes.
        m_service.script({{.status = 307, .redirect = fmt::format("https://{}/moved", authority)}});
        const auto reply = http::post(action_request(m_service.origin(), small_body));
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status, 200);

        // first[0] is the original request. For the localhost target the moved request also lands
        // on m_service, which is why the moved request is taken with back() rather than [0].
        const auto first = m_service.requests();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(header_value(first[0], "authorization"), "Bearer "s + token);
        const auto moved = target->requests();
        ASSERT_FALSE(moved.empty());
        EXPECT_EQ(moved.back().path, "/moved");
        EXPECT_EQ(header_value(moved.back(), ":authority"), authority);
        EXPECT_EQ(header_value(moved.back(), "authorization"), std::nullopt);
        // small_body holds a NUL, and == compares the full length, so a body cut at the NUL would
        // fail here.
        EXPECT_TRUE(moved.back().body == small_body); // 307 sends the body again
    }
}

TEST_F(Http, NothingButHttpsIsFollowedOrFetched)
{
    // The control port speaks plain HTTP and would answer both.
    const auto plain = fmt::format("http://127.0.0.1:{}/requests", m_service.control_port());
    auto direct = action_request(m_service.origin(), small_body);
    direct.url = plain;
    EXPECT_FALSE(http::post(direct));

    m_service.script({{.redirect = plain}});
    EXPECT_FALSE(http::post(action_request(m_service.origin(), small_body)));
    // Only the request that got the redirect arrived; the redirect to plain HTTP was not followed.
    EXPECT_EQ(m_service.requests().size(), 1U);
}

TEST(HttpDroppedConnection, IsAnErrorBeforeTheReplyAndInsideTheBody)
{
    for (const bool http2 : {true, false}) {
        StandInService service({.port = 0, .http2 = http2});
        ASSERT_TRUE(service.started());
        for (const auto drop : {ServiceReply::Drop::BeforeReply, ServiceReply::Drop::MidBody}) {
            SCOPED_TRACE(fmt::format("HTTP/2 {}, drop {}", http2, static_cast<int>(drop)));
            service.script({{.body = R"({"code":"success","result":"never whole"})", .drop = drop}});
            const auto reply = http::post(action_request(service.origin(), small_body));
            // The streamed message is built only when the expectation fails, that is when reply
            // holds a value, so reply-> is valid there.
            EXPECT_FALSE(reply) << "status " << reply->status << ", body " << reply->body;
        }
        // The stand-in is fine: the next request works.
        EXPECT_TRUE(http::post(action_request(service.origin(), small_body)));
    }
}

// A root of its own, unknown to the program, and a server certificate for 127.0.0.1 signed by it.
void make_unknown_root(const TempFolder& folder)
{
    test::write_file(folder / "openssl.cnf", "[req]\ndistinguished_name = name\nprompt = no\n[name]\n"
                                             "[root]\nbasicConstraints = critical, CA:TRUE\n"
                                             "keyUsage = critical, keyCertSign\n"
                                             "[server]\nsubjectAltName = IP:127.0.0.1, DNS:localhost\n");
    const auto at = [&](const char* name) { return (folder / name).string(); };
    // The steps run in order because later ones read earlier outputs: a self-signed root valid for
    // two days, then a server key and signing request, then the server certificate signed by that
    // root with serial 7 and the server extensions.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("root.key"), "-out", at("root.pem"), "-days", "2", "-subj", "/CN=Unknown Root", "-config", at("openssl.cnf"),
         "-extensions", "root"},
        {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1", "-config", at("openssl.cnf")},
        {"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("root.pem"), "-CAkey", at("root.key"),
         "-set_serial", "7", "-days", "2", "-out", at("server.pem"), "-extfile", at("openssl.cnf"), "-extensions",
         "server"},
    };
    for (const auto& step : steps) {
        // An ASSERT in a void helper only returns from the helper; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so the test stops too. step[1] names the openssl subcommand that
        // failed.
        ASSERT_EQ(test::run_command(step).exit_code, 0) << step[1];
    }
}

TEST(HttpRoots, AServerSignedByAnUnknownRootIsRefusedEvenWhenTheSystemWouldTrustIt)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(make_unknown_root(folder));
    StandInService service({.port = 0, .certificate = folder / "server.pem", .private_key = folder / "server.key"});
    ASSERT_TRUE(service.started());
    // Where OpenSSL looks for the system's store when asked to.
    const ScopedVariable file("SSL_CERT_FILE", (folder / "root.pem").string());
    const ScopedVariable dir("SSL_CERT_DIR", folder.path().string());

    const auto reply = http::post(action_request(service.origin(), small_body));
    ASSERT_FALSE(reply);
    // The message must mention "certificate", and no request arrived, so the failure came from
    // verification during the handshake, before any HTTP was sent.
    EXPECT_NE(reply.error().message.find("certificate"), std::string::npos) << reply.error().message;
    EXPECT_TRUE(service.requests().empty());
}

// A server certificate signed by an intermediate that the test root signed, served with that intermediate:
// the chain is built from the server's certificates and ends at the built-in root.
TEST(HttpRoots, AChainThroughAnIntermediateEndsAtTheBuiltInRoot)
{
    TempFolder folder;
    const auto at = [&](const char* name) { return (folder / name).string(); };
    const auto root = test::test_certificate_folder();
    // pathlen:0 lets the intermediate sign only end-entity certificates.
    test::write_file(folder / "openssl.cnf", "[req]\ndistinguished_name = name\nprompt = no\n[name]\n"
                                             "[intermediate]\nbasicConstraints = critical, CA:TRUE, pathlen:0\n"
                                             "keyUsage = critical, keyCertSign\n"
                                             "[server]\nsubjectAltName = IP:127.0.0.1, DNS:localhost\n");
    // The intermediate is signed by the test root from test_certificate_folder with serial 11, and
    // the leaf is signed by the intermediate with serial 12. Each step reads files written by the
    // ones before it.
    const std::vector<std::vector<std::string>> steps = {
        {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("intermediate.key"), "-out", at("intermediate.csr"), "-subj", "/CN=Corvella Test Intermediate", "-config",
         at("openssl.cnf")},
        {"openssl", "x509", "-req", "-in", at("intermediate.csr"), "-CA", (root / "root.pem").string(), "-CAkey",
         (root / "root.key").string(), "-set_serial", "11", "-days", "2", "-out", at("intermediate.pem"), "-extfile",
         at("openssl.cnf"), "-extensions", "intermediate"},
        {"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1", "-config", at("openssl.cnf")},
        {"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("intermediate.pem"), "-CAkey",
         at("intermediate.key"), "-set_serial", "12", "-days", "2", "-out", at("leaf.pem"), "-extfile",
         at("openssl.cnf"), "-extensions", "server"},
    };
    for (const auto& step : steps) {
        ASSERT_EQ(test::run_command(step).exit_code, 0) << step[1];
    }
    // Leaf first, then the intermediate: the order in which a server presents its chain.
    test::write_file(folder / "chain.pem", test::read_file(folder / "leaf.pem") + test::read_file(folder / "intermediate.pem"));
    StandInService service({.port = 0, .certificate = folder / "chain.pem", .private_key = folder / "server.key"});
    ASSERT_TRUE(service.started());
    // The second call runs after the first and must also succeed with the same chain.
    for (int call = 0; call < 2; ++call) {
        const auto reply = http::post(action_request(service.origin(), small_body));
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->status, 200);
    }

    // Without the intermediate the chain cannot be built.
    StandInService alone({.port = 0, .certificate = folder / "leaf.pem", .private_key = folder / "server.key"});
    ASSERT_TRUE(alone.started());
    // Served with the leaf alone, the client has nothing to link it to the built-in root, so
    // verification fails.
    const auto refused = http::post(action_request(alone.origin(), small_body));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;
}

TEST(HttpRoots, MozillasSetComesFirstThenTheTestRoot)
{
    const std::string_view roots = http::built_in_roots();
    std::size_t certificates = 0;
    // Counts PEM begin markers, starting each search one byte past the previous hit so no marker
    // is counted twice.
    for (auto at = roots.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
         at = roots.find("-----BEGIN CERTIFICATE-----", at + 1)) {
        ++certificates;
    }
    EXPECT_GT(certificates, 100U);
    // The built-in bundle must end with exactly the test root's PEM text, so the test root comes
    // last, after the large set counted above.
    EXPECT_TRUE(roots.ends_with(test::read_file(test::test_certificate_folder() / "root.pem")));
}

TEST(EmbedFiles, KeepsEveryByteAndEndsEachFileWithANul)
{
    const std::string bytes = test::read_file(CORVELLA_EMBED_TEST_FILE);
    // Stops here if read_file gave back "<missing>" instead of the file's contents.
    ASSERT_NE(bytes, "<missing>");
    // Random bytes: zeros, bytes above 127, everything.
    EXPECT_GT(std::ranges::count(bytes, '\0'), 0);
    EXPECT_TRUE(test::embedded::random_bytes() == bytes);
    // Reading one byte past the content checks that the embedded data is followed by a NUL;
    // nothing() does the same at index 0.
    EXPECT_EQ(test::embedded::random_bytes().data()[bytes.size()], '\0');
    EXPECT_TRUE(test::embedded::nothing().empty());
    EXPECT_EQ(test::embedded::nothing().data()[0], '\0');
}

TEST_F(Http, AProxyFromTheEnvironmentIsUsedUnlessTheHostIsExempt)
{
    // The control port is also an HTTPS proxy (CONNECT).
    const ScopedVariable proxy("https_proxy", fmt::format("http://127.0.0.1:{}", m_service.control_port()));
    const ScopedVariable upper_proxy("HTTPS_PROXY", std::nullopt);
    const ScopedVariable all("all_proxy", std::nullopt);
    const ScopedVariable upper_all("ALL_PROXY", std::nullopt);
    const ScopedVariable upper_exempt("NO_PROXY", std::nullopt);
    const auto target = fmt::format("127.0.0.1:{}", m_service.port());
    {
        const ScopedVariable exempt("no_proxy", std::nullopt);
        const auto reply = http::post(action_request(m_service.origin(), small_body));
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(m_service.tunnels(), std::vector<std::string>{target});
    }
    {
        const ScopedVariable exempt("no_proxy", "127.0.0.1");
        ASSERT_TRUE(http::post(action_request(m_service.origin(), small_body)));
        EXPECT_EQ(m_service.tunnels(), std::vector<std::string>{target});
    }
    EXPECT_EQ(m_service.requests().size(), 2U);
}

TEST_F(Http, ASlowReplyIsWaitedForAndEveryCallHasItsOwnConnection)
{
    // The reply is held back three seconds; the client must wait that long without giving up.
    m_service.script({{.body = "late", .content_type = "text/plain", .delay = 3s}});
    const auto late = http::post(action_request(m_service.origin(), small_body));
    ASSERT_TRUE(late) << late.error().message;
    EXPECT_EQ(whole(*late), whole({200, "text/plain", "late"}));

    ASSERT_TRUE(http::post(action_request(m_service.origin(), small_body)));
    const auto requests = m_service.requests();
    ASSERT_EQ(requests.size(), 2U);
    // Different connection ids: the second call did not reuse the first call's connection.
    EXPECT_NE(requests[0].connection, requests[1].connection);
}

TEST_F(Http, ACallWaitingForItsReplyDoesNotHoldUpAnother)
{
    m_service.script({{.body = "first", .content_type = "text/plain", .delay = 3s}});
    // wait_for_requests(1) makes sure the first call is already waiting on the server before the
    // second starts, so the two really overlap.
    auto first = std::async(std::launch::async, [&] { return http::post(action_request(m_service.origin(), "1")); });
    ASSERT_TRUE(m_service.wait_for_requests(1));

    const auto second = http::post(action_request(m_service.origin(), "2"));
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->status, 200);
    // A timeout from wait_for(0s) means the first call was still pending after the second
    // finished, so the second did not queue behind it.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the second call waited for the first";

    const auto first_reply = first.get();
    ASSERT_TRUE(first_reply) << first_reply.error().message;
    EXPECT_EQ(whole(*first_reply), whole({200, "text/plain", "first"}));
}

// Over HTTP/1.1: the stand-in's HTTP/2 server (Node's) declines to resume any session that a client made
// on one of its HTTP/2 connections, and its HTTP/1.1 server only resumes a session from a full handshake.
TEST(HttpSessions, ALaterCallResumesItsTlsSessionOnAConnectionOfItsOwn)
{
    StandInService service({.port = 0, .http2 = false});
    ASSERT_TRUE(service.started());
    for (int call = 0; call < 2; ++call) {
        const auto reply = http::post(action_request(service.origin(), small_body));
        ASSERT_TRUE(reply) << reply.error().message << service.log();
        EXPECT_EQ(reply->status, 200);
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_FALSE(requests[0].resumed) << "the first call had no session to resume";
    EXPECT_TRUE(requests[1].resumed);
    // Resumed yet on a new connection: the session is carried over, the connection is not.
    EXPECT_NE(requests[0].connection, requests[1].connection);
    // The resumed call's head is the same as the first's.
    EXPECT_EQ(requests[0].head, requests[1].head);
    EXPECT_TRUE(requests[1].body == small_body);
}

TEST(HttpSessions, ASessionDoesNotCarryTrustToAnotherServerOnTheSameOrigin)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(make_unknown_root(folder));
    {
        StandInService trusted({.http2 = false});
        ASSERT_TRUE(trusted.started());
        ASSERT_TRUE(http::post(action_request(build::api_origin, small_body)));
        ASSERT_TRUE(http::post(action_request(build::api_origin, small_body)));
        // The second call resumed, which shows the client holds a session for this origin before
        // the impostor appears.
        ASSERT_TRUE(trusted.requests().back().resumed);
    }
    // The same host and port, now served with a certificate that no built-in root signed.
    StandInService impostor(
        {.http2 = false, .certificate = folder / "server.pem", .private_key = folder / "server.key"});
    ASSERT_TRUE(impostor.started());
    const auto reply = http::post(action_request(build::api_origin, small_body));
    // The cached session does not let the client skip verification against a server whose
    // certificate chains to no built-in root.
    ASSERT_FALSE(reply) << "status " << reply->status;
    EXPECT_NE(reply.error().message.find("certificate"), std::string::npos) << reply.error().message;
    EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(Http, CallsFromManyThreadsAtOnceShareOneParseOfTheRoots)
{
    EXPECT_EQ(http::built_in_roots_parsed(), 0) << "nothing is parsed before the first call";
    std::vector<std::future<std::expected<http::Reply, Error>>> calls;
    for (int call = 0; call < 12; ++call) {
        // call is captured by value because the loop variable changes; m_service is captured by
        // reference.
        calls.push_back(std::async(std::launch::async, [&, call] {
            // The doubled braces are fmt escapes, so the body is {"prompt":"N"}. Each call checks
            // for its own N in the reply, so a reply handed to the wrong thread would fail.
            return http::post(action_request(m_service.origin(), fmt::format(R"({{"prompt":"{}"}})", call)));
        }));
    }
    for (int call = 0; call < 12; ++call) {
        const auto reply = calls[call].get();
        ASSERT_TRUE(reply) << reply.error().message;
        EXPECT_EQ(reply->body, fmt::format(R"({{"code":"success","result":"{}"}})", call));
    }
    // Twelve concurrent first calls, yet the built-in roots were parsed exactly once.
    EXPECT_EQ(http::built_in_roots_parsed(), 1);
    EXPECT_EQ(m_service.requests().size(), 12U);
}

} // namespace
} // namespace corvella
