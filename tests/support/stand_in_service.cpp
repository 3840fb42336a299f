/*
 * Runs a Node.js HTTPS server script as a child Process and talks to it over its plain-HTTP
 * control port on loopback. The constructor starts the script with certificate and key paths, then
 * reads the first output line, a JSON object naming the service and control ports. Until that
 * succeeds both ports stay 0 and started() is false. Every other method is one control request:
 * scripted replies go out as JSON with base64 bodies, and recorded requests come back as JSON
 * whose heads and bodies are base64-decoded. Failures are reported through gtest EXPECT and
 * ADD_FAILURE, so the test goes on.
 */
#include "support/stand_in_service.hpp"

#include <array>
#include <cstdint>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#if !defined(CORVELLA_NODE) || !defined(CORVELLA_STAND_IN_SCRIPT) || !defined(CORVELLA_TEST_CERT_DIR)
#error "link the target with corvella_stand_in (cmake/http.cmake)"
#endif

namespace corvella::test {
namespace {

// The standard base64 alphabet: an index from 0 to 63 maps to its character, and find() gives the
// reverse.
constexpr std::string_view base64_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes)
{
    std::string text;
    std::size_t i = 0;
    // Each full group of 3 bytes becomes 4 characters of 6 bits each, high bits first; e.g. "Man"
    // is 0x4D616E, which gives indices 19, 22, 5 and 46.
    for (; i + 2 < bytes.size(); i += 3) {
        const auto group = (static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16U) |
                           (static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8U) |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) {
            text += base64_alphabet[(group >> static_cast<unsigned>(shift)) & 63U];
        }
    }
    // One or two bytes left over are zero-filled to 24 bits: one byte yields 2 characters plus
    // "==", and two bytes yield 3 characters plus "=".
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16U;
        if (left == 2) {
            group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8U;
        }
        text += base64_alphabet[(group >> 18U) & 63U];
        text += base64_alphabet[(group >> 12U) & 63U];
        text += left == 2 ? base64_alphabet[(group >> 6U) & 63U] : '=';
        text += '=';
    }
    return text;
}

std::string base64_decode(std::string_view text)
{
    std::string bytes;
    unsigned group = 0;
    int bits = 0;
    // Characters outside the alphabet, such as "=", are skipped. Each character adds 6 bits, and a
    // byte is emitted whenever 8 have gathered; e.g. "TWE=" gives 18 bits, so 2 bytes, with 2 bits
    // left over and dropped. Older bits pushed high in group are ignored by the 0xff mask.
    for (const char c : text) {
        const auto value = base64_alphabet.find(c);
        if (value == std::string_view::npos) {
            continue; // padding
        }
        group = (group << 6U) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> static_cast<unsigned>(bits)) & 0xffU);
        }
    }
    return bytes;
}

nlohmann::json to_json(const ServiceReply& reply)
{
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : reply.headers) {
        headers[name] = value;
    }
    // The field names are the ones the control endpoint reads: the body goes as bodyBase64, a
    // missing content type as null, and the delay in milliseconds.
    nlohmann::json value = {
        {"status", reply.status},
        {"headers", headers},
        {"bodyBase64", base64_encode(reply.body)},
        {"contentType", reply.content_type ? nlohmann::json(*reply.content_type) : nlohmann::json(nullptr)},
        {"delay", reply.delay.count()},
        {"never", reply.never},
    };
    // "close" is true to drop the connection before answering and "mid-body" to drop it after half
    // the body; it is absent for Drop::None.
    if (reply.drop == ServiceReply::Drop::BeforeReply) {
        value["close"] = true;
    } else if (reply.drop == ServiceReply::Drop::MidBody) {
        value["close"] = "mid-body";
    }
    if (!reply.redirect.empty()) {
        value["redirect"] = reply.redirect;
        // With a redirect, a status left at 200 is omitted so the server picks its redirect
        // status; any other status is sent along.
        if (reply.status == 200) {
            value.erase("status");
        }
    }
    return value;
}

} // namespace

std::filesystem::path test_certificate_folder()
{
    return CORVELLA_TEST_CERT_DIR;
}

StandInService::StandInService(StandInOptions options)
{
    const auto folder = test_certificate_folder();
    // An empty certificate or key path falls back to the files in the test certificate folder.
    std::vector<std::string> arguments = {
        CORVELLA_NODE,
        CORVELLA_STAND_IN_SCRIPT,
        "--port",
        std::to_string(options.port),
        "--cert",
        (options.certificate.empty() ? folder / "server.pem" : options.certificate).string(),
        "--key",
        (options.private_key.empty() ? folder / "server.key" : options.private_key).string(),
    };
    if (!options.http2) {
        arguments.emplace_back("--no-http2");
    }
    // The output files go in m_folder, which is declared before m_process and so is destroyed
    // after it: the child is killed before its folder is removed.
    m_process = std::make_unique<Process>(arguments, std::map<std::string, std::string>{}, m_folder.path());

    // The first line names the ports.
    std::string line;
    // Stops as soon as stdout holds a full line or the process has exited; a dead process with no
    // line leaves line empty.
    const bool ready = eventually([&] {
        const std::string output = m_process->standard_output();
        const auto end = output.find('\n');
        if (end != std::string::npos) {
            line = output.substr(0, end);
            return true;
        }
        return !m_process->running();
    });
    if (!ready || line.empty()) {
        ADD_FAILURE() << "the stand-in service did not start: " << log();
        return;
    }
    // Parsed without exceptions; anything but an object with integer "service" and "control"
    // fields counts as a failure.
    const auto ports = nlohmann::json::parse(line, nullptr, false);
    if (!ports.is_object() || !ports["service"].is_number_integer() || !ports["control"].is_number_integer()) {
        ADD_FAILURE() << "the stand-in service printed: " << line;
        return;
    }
    // Only here does m_port become nonzero, which is what started() checks.
    m_port = ports["service"].get<int>();
    m_control_port = ports["control"].get<int>();
}

StandInService::~StandInService() = default;

std::string StandInService::origin() const
{
    return "https://127.0.0.1:" + std::to_string(m_port);
}

std::string StandInService::log() const
{
    return m_process ? m_process->standard_error() : std::string();
}

std::pair<int, std::string> StandInService::control(const std::string& method, const std::string& path,
                                                    const std::string& body)
{
    // A fresh connection is made for each request: it says Connection: close, and the reply is
    // read until the server closes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {0, {}};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_control_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // sockaddr_in is passed as the generic sockaddr that the socket calls take.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        std::size_t sent = 0;
        // send may write less than asked, so it loops; MSG_NOSIGNAL turns a closed peer into an
        // error instead of SIGPIPE.
        while (sent < request.size()) {
            const auto wrote = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(wrote);
        }
        std::array<char, 65536> buffer{};
        while (true) {
            const auto got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                break;
            }
            answer.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    // "HTTP/1.1 200 OK\r\n...\r\n\r\nbody"; the server sends a Content-Length and closes.
    const auto head_end = answer.find("\r\n\r\n");
    // The status is the three digits after "HTTP/1.1 " at offset 9, so "HTTP/1.1 200 OK" gives
    // 200, and the body starts after the blank line. An unreachable or truncated answer gives
    // status 0.
    if (answer.size() < 12 || head_end == std::string::npos) {
        return {0, {}};
    }
    return {std::stoi(answer.substr(9, 3)), answer.substr(head_end + 4)};
}

void StandInService::script(const std::vector<ServiceReply>& replies)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& reply : replies) {
        list.push_back(to_json(reply));
    }
    // The whole queue goes as one JSON array, in order.
    const auto [status, body] = control("POST", "/replies", list.dump());
    EXPECT_EQ(status, 200) << "scripting the stand-in service failed: " << body << log();
}

void StandInService::set_release(int status, const std::string& json)
{
    nlohmann::json release{{"status", status}};
    // The JSON text is sent as a string field, not embedded as an object.
    if (!json.empty()) {
        release["body"] = json;
    }
    EXPECT_EQ(control("PUT", "/release", release.dump()).first, 200) << log();
}

void StandInService::serve_file(const std::string& path, const std::filesystem::path& file, bool no_length,
                                bool stall)
{
    const nlohmann::json served{{"path", path}, {"file", file.string()}, {"noLength", no_length}, {"stall", stall}};
    EXPECT_EQ(control("PUT", "/files", served.dump()).first, 200) << log();
}

std::vector<std::string> StandInService::release_requests()
{
    const auto [status, body] = control("GET", "/release-requests");
    EXPECT_EQ(status, 200) << log();
    std::vector<std::string> paths;
    const auto list = nlohmann::json::parse(body, nullptr, false);
    if (list.is_array()) {
        for (const auto& entry : list) {
            paths.push_back(entry.value("path", ""));
        }
    }
    return paths;
}

void StandInService::forget_replies()
{
    EXPECT_EQ(control("DELETE", "/replies").first, 200) << log();
}

std::vector<ServiceRequest> StandInService::requests()
{
    const auto [status, body] = control("GET", "/requests");
    EXPECT_EQ(status, 200) << "the stand-in service's record is out of reach: " << log();
    std::vector<ServiceRequest> requests;
    const auto list = nlohmann::json::parse(body, nullptr, false);
    if (!list.is_array()) {
        return requests;
    }
    for (const auto& entry : list) {
        ServiceRequest request;
        request.method = entry.value("method", "");
        request.path = entry.value("path", "");
        request.http_version = entry.value("httpVersion", "");
        // Each header arrives as a two-element [name, value] array.
        for (const auto& header : entry["headers"]) {
            request.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
        }
        if (entry["head"].is_string()) {
            request.head = base64_decode(entry["head"].get<std::string>());
        }
        // A missing body becomes "" and decodes to an empty string.
        request.body = base64_decode(entry.value("body", ""));
        request.connection = entry.value("connection", 0);
        request.resumed = entry.value("resumed", false);
        requests.push_back(std::move(request));
    }
    return requests;
}

void StandInService::forget_requests()
{
    EXPECT_EQ(control("DELETE", "/requests").first, 200) << log();
}

bool StandInService::wait_for_requests(std::size_t count, std::chrono::milliseconds limit)
{
    // Each poll fetches the full record from the control port, 50 ms apart.
    return eventually([&] { return requests().size() >= count; }, limit);
}

std::vector<std::string> StandInService::tunnels()
{
    const auto [status, body] = control("GET", "/tunnels");
    EXPECT_EQ(status, 200) << log();
    const auto list = nlohmann::json::parse(body, nullptr, false);
    std::vector<std::string> targets;
    if (list.is_array()) {
        for (const auto& target : list) {
            targets.push_back(target.get<std::string>());
        }
    }
    return targets;
}

} // namespace corvella::test
