#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella::test {

// The folder of the test build's root certificate, with server.pem and server.key for 127.0.0.1 and
// localhost signed by it (made when the build was configured).
std::filesystem::path test_certificate_folder();

// One scripted answer of the stand-in service.
struct ServiceReply {
    enum class Drop {
        None,
        BeforeReply, // the connection is dropped without an answer
        MidBody,     // the head (with the whole body's Content-Length) and half the body, then dropped
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // bytes
    std::optional<std::string> content_type = "application/json"; // nothing: no Content-Type at all
    std::chrono::milliseconds delay{0};                             // before the answer
    bool never = false;                                             // no answer, ever
    Drop drop = Drop::None;
    std::string redirect; // a path or URL: answers 302 (or `status`) with it as Location
};

// One request as the stand-in received it.
struct ServiceRequest {
    std::string method;
    std::string path;
    std::string http_version; // "2.0" or "1.1"
    // In the order received, HTTP/2 pseudo-headers (":method"...) included; names as sent over HTTP/1.1,
    // lower case over HTTP/2. Values are trimmed; over HTTP/2 a value with white space at an end is
    // dropped by the server.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string head; // HTTP/1.1: request line and headers exactly as sent; empty over HTTP/2
    std::string body; // bytes
    int connection = 0; // the same number for requests on the same connection
    bool resumed = false; // its connection's TLS handshake resumed an earlier session
};

struct StandInOptions {
    int port = 58443; // the test build's service origin; 0: any free port
    bool http2 = true; // offered by ALPN; HTTP/1.1 is always accepted
    std::filesystem::path certificate;     // empty: server.pem of the test certificate folder
    std::filesystem::path private_key;     // empty: server.key of the test certificate folder
};

// The maker's service as tests see it: tests/fixtures/service.mjs run by Node.js, with scripted replies
// and a record of what it received. Ended when the object goes away. Fails the test (gtest) when it cannot
// start or its control port does not answer.
class StandInService {
public:
    explicit StandInService(StandInOptions options = {});
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;
    ~StandInService();

    [[nodiscard]] bool started() const { return m_port != 0; }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] int control_port() const { return m_control_port; }
    // "https://127.0.0.1:PORT"
    [[nodiscard]] std::string origin() const;

    // Queues replies for the next requests, in order. With none queued, a request gets
    // 200 {"code":"success","result":<the request's "prompt">}.
    void script(const std::vector<ServiceReply>& replies);
    void forget_replies();
    [[nodiscard]] std::vector<ServiceRequest> requests();
    void forget_requests();
    // Waits until at least `count` requests are recorded; false when `limit` passes first.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // host:port of every CONNECT tunnelled by the control port, which is also an HTTPS proxy.
    [[nodiscard]] std::vector<std::string> tunnels();
    // The answer of the updater's release endpoint (GET /releases/...): the status and, for 200, the
    // release's description as JSON text. 204 until set.
    void set_release(int status, const std::string& json = {});
    // Serves the file's bytes at `path` (without a Content-Length when `no_length`; with `stall`, half of
    // them and then nothing, the connection held open).
    void serve_file(const std::string& path, const std::filesystem::path& file, bool no_length = false,
                    bool stall = false);
    // The paths of the GETs of the release endpoint and of served files, in order.
    [[nodiscard]] std::vector<std::string> release_requests();
    // The stand-in's own standard error, for failure messages.
    [[nodiscard]] std::string log() const;

private:
    // Status and body of a request to the control port; status 0 when it could not be reached.
    std::pair<int, std::string> control(const std::string& method, const std::string& path,
                                        const std::string& body = {});

    TempFolder m_folder;
    std::unique_ptr<Process> m_process;
    int m_port = 0;
    int m_control_port = 0;
};

} // namespace corvella::test
