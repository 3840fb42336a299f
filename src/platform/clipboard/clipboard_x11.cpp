// The clipboard over X11: the CLIPBOARD selection, through a connection of our own (XCB).
//
// One owner thread makes every X call. Other threads queue requests and wake it through an eventfd;
// it waits with poll on the X socket and that eventfd. Ownership is taken with a server time stamp,
// which a PropertyNotify on our hidden window supplies.
#include "platform/clipboard/clipboard.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "base/logging.hpp"
#include "platform/clipboard/text_encoding.hpp"

namespace corvella::clipboard {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = std::expected<std::string, Error>;

// Texts larger than this go out in INCR chunks of this size (or less, when the server's request limit
// is lower). Large enough that 10 MB needs few round trips, small enough to keep each step short.
constexpr std::size_t preferred_chunk = 1024 * 1024;
// Room for the ChangeProperty request's own header within the server's request limit.
constexpr std::size_t request_header = 64;
// A property is read in one piece up to this many 32-bit units (the server multiplies it by 4).
constexpr uint32_t whole_property = 0x1FFFFFFF;
// Room set aside at once for an incoming INCR transfer of announced size, at most.
constexpr std::size_t max_reserved = 256 * 1024 * 1024;

const Error no_text{"no text"};
const Error no_answer{"no answer from the clipboard's owner"};
const Error not_taken{"cannot take the clipboard"};
const Error connection_lost{"the display connection was lost"};
const Error closed{"the clipboard is closed"};

spdlog::logger& logger()
{
    static const std::shared_ptr<spdlog::logger> instance = logging::get("corvella::clipboard");
    return *instance;
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t utf8_string = XCB_NONE;
    xcb_atom_t text_plain_utf8 = XCB_NONE;
    xcb_atom_t text = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    // Properties on our own window: where answers to our reads land, and the one we touch for a time stamp.
    xcb_atom_t read_property = XCB_NONE;
    xcb_atom_t stamp_property = XCB_NONE;
};

std::optional<std::vector<xcb_atom_t>> intern_atoms(xcb_connection_t* connection, const std::vector<std::string>& names)
{
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const auto& name : names) {
        cookies.push_back(xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()));
    }
    std::vector<xcb_atom_t> atoms;
    bool complete = true;
    for (const auto& cookie : cookies) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        if (!reply) {
            complete = false;
            continue;
        }
        atoms.push_back(reply->atom);
    }
    if (!complete) {
        return std::nullopt;
    }
    return atoms;
}

// X time stamps wrap around after 49 days: compare them as a signed distance.
bool earlier(xcb_timestamp_t time, xcb_timestamp_t than)
{
    return static_cast<int32_t>(time - than) < 0;
}

struct Request {
    enum class Kind { Read, Write };
    Kind kind = Kind::Read;
    std::string text;
    std::promise<Outcome> outcome;
};
using RequestPtr = std::shared_ptr<Request>;

struct Property {
    xcb_atom_t type = XCB_NONE;
    uint8_t format = 0;
    std::string bytes;
};

// What we own: the text, shared with transfers still under way when another owner takes over.
struct Ownership {
    std::shared_ptr<const std::string> text;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

// Our read of another owner's text, one target after another.
struct ActiveRead {
    enum class Stage { Utf8, Targets, Fallback };
    RequestPtr request;
    Stage stage = Stage::Utf8;
    xcb_atom_t target = XCB_NONE;
    std::vector<xcb_atom_t> fallbacks; // targets still to try, in order
    bool incremental = false;          // an INCR transfer is under way
    Property received;                 // the INCR chunks so far
    Clock::time_point deadline;        // for the owner's next answer
    Clock::time_point give_up;         // for the whole read: no answer renews it
};

// A large text going out to one requestor in INCR chunks.
struct Transfer {
    xcb_atom_t type = XCB_NONE;
    std::shared_ptr<const std::string> data;
    std::size_t offset = 0;
    Clock::time_point deadline;
};

class X11Clipboard final : public Clipboard {
public:
    X11Clipboard(xcb_connection_t* connection, xcb_window_t window, const Atoms& atoms, int wake_fd,
                 std::size_t chunk, std::chrono::milliseconds read_limit)
        : m_connection(connection)
        , m_window(window)
        , m_atoms(atoms)
        , m_wake_fd(wake_fd)
        , m_chunk(chunk)
        , m_read_limit(read_limit)
    {
        m_thread = std::thread([this] { run(); });
    }

    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    ~X11Clipboard() override
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        m_thread.join();
        // Closing the connection gives up the ownership and the window with it.
        xcb_disconnect(m_connection);
        ::close(m_wake_fd);
    }

    std::expected<std::string, Error> read_text() override
    {
        return submit(Request::Kind::Read, {});
    }

    std::expected<void, Error> write_text(std::string_view text) override
    {
        auto outcome = submit(Request::Kind::Write, std::string(text));
        if (!outcome) {
            return std::unexpected(outcome.error());
        }
        return {};
    }

private:
    // ---- Any thread ----

    Outcome submit(Request::Kind kind, std::string text)
    {
        auto request = std::make_shared<Request>();
        request->kind = kind;
        request->text = std::move(text);
        auto outcome = request->outcome.get_future();
        {
            const std::lock_guard lock(m_mutex);
            if (m_closed_reason) {
                return std::unexpected(*m_closed_reason);
            }
            m_queue.push_back(std::move(request));
        }
        wake();
        return outcome.get();
    }

    void wake() const
    {
        const uint64_t one = 1;
        // A failed write means the counter is already full: the thread is awake anyway.
        [[maybe_unused]] const auto written = ::write(m_wake_fd, &one, sizeof one);
    }

    // ---- The owner thread from here on ----

    void run()
    {
        std::array<pollfd, 2> watched{};
        watched[0] = {.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN};
        watched[1] = {.fd = m_wake_fd, .events = POLLIN};
        for (;;) {
            if (!take_requests()) {
                shut_down(closed);
                return;
            }
            expire(Clock::now());
            // Last: round trips above may have queued events that poll would not report.
            handle_events();
            if (xcb_connection_has_error(m_connection) != 0) {
                logger().error("The clipboard's display connection was lost");
                shut_down(connection_lost);
                return;
            }
            xcb_flush(m_connection);
            if (::poll(watched.data(), watched.size(), poll_timeout()) < 0 && errno != EINTR) {
                logger().error("The clipboard cannot wait for events: {}", std::strerror(errno));
                shut_down(connection_lost);
                return;
            }
            if ((watched[1].revents & POLLIN) != 0) {
                uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(m_wake_fd, &count, sizeof count);
            }
        }
    }

    // Starts the queued requests; false once the object is being destroyed.
    bool take_requests()
    {
        std::deque<RequestPtr> taken;
        {
            const std::lock_guard lock(m_mutex);
            if (m_stopping) {
                return false;
            }
            taken.swap(m_queue);
        }
        for (auto& request : taken) {
            if (request->kind == Request::Kind::Write) {
                begin_write(std::move(request));
            } else {
                m_waiting_reads.push_back(std::move(request));
            }
        }
        start_next_read();
        return true;
    }

    void shut_down(const Error& reason)
    {
        std::deque<RequestPtr> left;
        {
            const std::lock_guard lock(m_mutex);
            m_closed_reason = reason;
            left.swap(m_queue);
        }
        for (auto& request : left) {
            answer(*request, std::unexpected(reason));
        }
        for (auto& request : m_waiting_reads) {
            answer(*request, std::unexpected(reason));
        }
        for (auto& request : m_pending_writes) {
            answer(*request, std::unexpected(reason));
        }
        if (m_read) {
            answer(*m_read->request, std::unexpected(reason));
        }
        m_waiting_reads.clear();
        m_pending_writes.clear();
        m_read.reset();
        m_transfers.clear();
        m_owned.reset();
    }

    static void answer(Request& request, Outcome outcome) { request.outcome.set_value(std::move(outcome)); }

    int poll_timeout() const
    {
        std::optional<Clock::time_point> next;
        const auto consider = [&next](Clock::time_point deadline) {
            if (!next || deadline < *next) {
                next = deadline;
            }
        };
        if (m_read) {
            consider(m_read->deadline);
        }
        for (const auto& [key, transfer] : m_transfers) {
            consider(transfer.deadline);
        }
        if (!next) {
            return -1;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60000));
    }

    void expire(Clock::time_point now)
    {
        if (m_read && now >= m_read->give_up) {
            logger().warn("Reading the clipboard took longer than {} ms: given up", m_read_limit.count());
            renew_read_property();
            finish_read(std::unexpected(no_text));
        } else if (m_read && now >= m_read->deadline) {
            logger().warn("The clipboard's owner did not answer within {} ms", answer_limit.count());
            // A late answer must not reach the next read: later reads use a property of their own.
            renew_read_property();
            finish_read(std::unexpected(no_answer));
        }
        for (auto it = m_transfers.begin(); it != m_transfers.end();) {
            if (now >= it->second.deadline) {
                logger().warn("A clipboard transfer stopped: its requestor no longer takes the chunks");
                const xcb_window_t requestor = it->first.first;
                it = m_transfers.erase(it);
                release_requestor(requestor);
            } else {
                ++it;
            }
        }
    }

    void renew_read_property()
    {
        ++m_read_property_serial;
        auto atoms = intern_atoms(m_connection, {fmt::format("CORVELLA_SELECTION_{}", m_read_property_serial)});
        if (atoms) {
            m_atoms.read_property = atoms->front();
        }
    }

    void handle_events()
    {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
            const Reply<xcb_generic_event_t> event(raw);
            switch (event->response_type & 0x7F) {
            case 0: {
                const auto* error = reinterpret_cast<const xcb_generic_error_t*>(raw);
                logger().debug("X error {} for request {}", error->error_code, error->major_code);
                break;
            }
            case XCB_PROPERTY_NOTIFY:
                on_property_notify(*reinterpret_cast<const xcb_property_notify_event_t*>(raw));
                break;
            case XCB_SELECTION_NOTIFY:
                on_selection_notify(*reinterpret_cast<const xcb_selection_notify_event_t*>(raw));
                break;
            case XCB_SELECTION_REQUEST:
                on_selection_request(*reinterpret_cast<const xcb_selection_request_event_t*>(raw));
                break;
            case XCB_SELECTION_CLEAR:
                on_selection_clear(*reinterpret_cast<const xcb_selection_clear_event_t*>(raw));
                break;
            case XCB_DESTROY_NOTIFY:
                on_destroy_notify(*reinterpret_cast<const xcb_destroy_notify_event_t*>(raw));
                break;
            default:
                break;
            }
        }
    }

    void on_property_notify(const xcb_property_notify_event_t& event)
    {
        if (event.window != m_window) {
            if (event.state == XCB_PROPERTY_DELETE) {
                send_next_chunk(event.window, event.atom);
            }
            return;
        }
        if (event.state != XCB_PROPERTY_NEW_VALUE) {
            return;
        }
        if (event.atom == m_atoms.stamp_property) {
            on_time_stamp(event.time);
        } else if (event.atom == m_atoms.read_property && m_read && m_read->incremental) {
            receive_chunk();
        }
    }

    std::optional<xcb_window_t> clipboard_owner()
    {
        const auto cookie = xcb_get_selection_owner(m_connection, m_atoms.clipboard);
        const Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, cookie, nullptr));
        if (!reply) {
            return std::nullopt;
        }
        return reply->owner;
    }

    // Reads a property of our window and deletes it (which, in an INCR transfer, asks for the next chunk).
    std::optional<Property> take_property(xcb_atom_t property)
    {
        Property taken;
        uint32_t offset = 0; // in 32-bit units
        for (;;) {
            const auto cookie = xcb_get_property(m_connection, 1, m_window, property, XCB_GET_PROPERTY_TYPE_ANY,
                                                 offset, whole_property);
            const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
            if (!reply || reply->type == XCB_NONE) {
                return std::nullopt;
            }
            taken.type = reply->type;
            taken.format = reply->format;
            const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
            taken.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0 || length == 0) {
                return taken;
            }
            offset += static_cast<uint32_t>(length / 4);
        }
    }

    // ---- Writing ----

    void begin_write(RequestPtr request)
    {
        // Appending nothing still changes the property, and the PropertyNotify carries the server's time.
        xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, m_atoms.stamp_property, XCB_ATOM_INTEGER,
                            32, 0, nullptr);
        m_pending_writes.push_back(std::move(request));
    }

    void on_time_stamp(xcb_timestamp_t time)
    {
        if (m_pending_writes.empty()) {
            return;
        }
        const RequestPtr request = std::move(m_pending_writes.front());
        m_pending_writes.pop_front();
        xcb_set_selection_owner(m_connection, m_window, m_atoms.clipboard, time);
        const auto owner = clipboard_owner();
        if (!owner) {
            answer(*request, std::unexpected(connection_lost));
            return;
        }
        if (*owner != m_window) {
            logger().warn("The clipboard could not be taken (owner {:#x})", *owner);
            answer(*request, std::unexpected(not_taken));
            return;
        }
        m_owned = Ownership{.text = std::make_shared<const std::string>(std::move(request->text)), .time = time};
        answer(*request, std::string{});
    }

    void on_selection_clear(const xcb_selection_clear_event_t& event)
    {
        if (event.selection != m_atoms.clipboard || !m_owned) {
            return;
        }
        // The event may be stale (sent before we took the clipboard again): ask who owns it now.
        const auto owner = clipboard_owner();
        if (owner && *owner == m_window) {
            return;
        }
        m_owned.reset();
    }

    // ---- Serving our text to others ----

    void on_selection_request(const xcb_selection_request_event_t& event)
    {
        // Requestors of old may name no property: the target's name then serves as one.
        const xcb_atom_t property = event.property == XCB_NONE ? event.target : event.property;
        bool served = false;
        if (m_owned && event.selection == m_atoms.clipboard && event.owner == m_window
            && (event.time == XCB_CURRENT_TIME || !earlier(event.time, m_owned->time))) {
            served = serve(event.requestor, property, event.target);
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = event.time;
        notify.requestor = event.requestor;
        notify.selection = event.selection;
        notify.target = event.target;
        notify.property = served ? property : XCB_NONE;
        std::array<char, 32> wire{}; // events travel as 32 bytes
        static_assert(sizeof notify <= wire.size());
        std::memcpy(wire.data(), &notify, sizeof notify);
        xcb_send_event(m_connection, 0, event.requestor, XCB_EVENT_MASK_NO_EVENT, wire.data());
    }

    bool serve(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target)
    {
        if (target == m_atoms.targets) {
            const std::array<xcb_atom_t, 6> offered{m_atoms.targets,         m_atoms.timestamp, m_atoms.utf8_string,
                                                    m_atoms.text_plain_utf8, m_atoms.text,      XCB_ATOM_STRING};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(offered.size()), offered.data());
            return true;
        }
        if (target == m_atoms.timestamp) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &m_owned->time);
            return true;
        }
        if (target == m_atoms.utf8_string || target == m_atoms.text_plain_utf8) {
            return send_text(requestor, property, target, m_owned->text);
        }
        if (target == m_atoms.text) {
            // TEXT lets the owner choose the encoding.
            return send_text(requestor, property, m_atoms.utf8_string, m_owned->text);
        }
        if (target == XCB_ATOM_STRING) {
            return send_text(requestor, property, XCB_ATOM_STRING,
                             std::make_shared<const std::string>(utf8_to_latin1(*m_owned->text)));
        }
        // MULTIPLE and everything else: refused.
        return false;
    }

    bool send_text(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                   const std::shared_ptr<const std::string>& data)
    {
        if (data->size() <= m_chunk) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                                static_cast<uint32_t>(data->size()), data->data());
            return true;
        }
        // INCR: announce the size; each deletion of the property by the requestor asks for the next chunk.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &events);
        const auto size = static_cast<uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms.incr, 32, 1, &size);
        m_transfers[{requestor, property}] =
            Transfer{.type = type, .data = data, .offset = 0, .deadline = Clock::now() + answer_limit};
        return true;
    }

    void send_next_chunk(xcb_window_t requestor, xcb_atom_t property)
    {
        const auto found = m_transfers.find({requestor, property});
        if (found == m_transfers.end()) {
            return;
        }
        Transfer& transfer = found->second;
        const std::size_t count = std::min(m_chunk, transfer.data->size() - transfer.offset);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8,
                            static_cast<uint32_t>(count), transfer.data->data() + transfer.offset);
        if (count == 0) {
            // The empty chunk ends the transfer.
            m_transfers.erase(found);
            release_requestor(requestor);
            return;
        }
        transfer.offset += count;
        transfer.deadline = Clock::now() + answer_limit;
    }

    void on_destroy_notify(const xcb_destroy_notify_event_t& event)
    {
        std::erase_if(m_transfers, [&event](const auto& entry) { return entry.first.first == event.window; });
    }

    // Stops watching a requestor's window once no transfer to it is left.
    void release_requestor(xcb_window_t requestor)
    {
        const bool in_use = std::any_of(m_transfers.begin(), m_transfers.end(),
                                        [requestor](const auto& entry) { return entry.first.first == requestor; });
        if (!in_use) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(m_connection, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    // ---- Reading ----

    void start_next_read()
    {
        while (!m_read && !m_waiting_reads.empty()) {
            RequestPtr request = std::move(m_waiting_reads.front());
            m_waiting_reads.pop_front();
            begin_read(std::move(request));
        }
    }

    void begin_read(RequestPtr request)
    {
        const auto owner = clipboard_owner();
        if (!owner) {
            answer(*request, std::unexpected(connection_lost));
            return;
        }
        if (*owner == XCB_NONE) {
            answer(*request, std::unexpected(no_text));
            return;
        }
        if (*owner == m_window) {
            answer(*request, m_owned ? Outcome(*m_owned->text) : Outcome(std::unexpected(no_text)));
            return;
        }
        m_read = ActiveRead{.request = std::move(request), .give_up = Clock::now() + m_read_limit};
        xcb_delete_property(m_connection, m_window, m_atoms.read_property);
        ask_for(m_atoms.utf8_string);
    }

    void ask_for(xcb_atom_t target)
    {
        m_read->target = target;
        m_read->incremental = false;
        m_read->received = {};
        wait_for_answer();
        xcb_convert_selection(m_connection, m_window, m_atoms.clipboard, target, m_atoms.read_property,
                              XCB_CURRENT_TIME);
    }

    // The owner's next answer is due within `answer_limit`, and never after the whole read's limit.
    void wait_for_answer() { m_read->deadline = std::min(Clock::now() + answer_limit, m_read->give_up); }

    void on_selection_notify(const xcb_selection_notify_event_t& event)
    {
        if (!m_read || m_read->incremental || event.requestor != m_window || event.selection != m_atoms.clipboard
            || event.target != m_read->target) {
            return;
        }
        if (event.property == XCB_NONE) {
            try_next_target();
            return;
        }
        if (event.property != m_atoms.read_property) {
            return; // an answer to a read given up on
        }
        auto value = take_property(m_atoms.read_property);
        if (!value) {
            try_next_target();
            return;
        }
        if (value->type == m_atoms.incr) {
            // Taking the INCR property deleted it, which starts the transfer.
            m_read->incremental = true;
            wait_for_answer();
            if (value->format == 32 && value->bytes.size() >= sizeof(uint32_t)) {
                uint32_t announced = 0; // a lower bound of the size
                std::memcpy(&announced, value->bytes.data(), sizeof announced);
                m_read->received.bytes.reserve(std::min<std::size_t>(announced, max_reserved));
            }
            return;
        }
        take_value(std::move(*value));
    }

    void receive_chunk()
    {
        auto chunk = take_property(m_atoms.read_property);
        if (!chunk) {
            return; // the property was gone already; the owner's next chunk brings another notice
        }
        wait_for_answer();
        Property& received = m_read->received;
        if (!chunk->bytes.empty()) {
            if (received.type == XCB_NONE) {
                received.type = chunk->type;
                received.format = chunk->format;
            }
            received.bytes += chunk->bytes;
            return;
        }
        // The empty chunk ends the transfer.
        if (received.type == XCB_NONE) {
            received.type = chunk->type;
            received.format = chunk->format;
        }
        take_value(std::move(received));
    }

    void take_value(Property value)
    {
        if (m_read->stage == ActiveRead::Stage::Targets) {
            take_targets(value);
            return;
        }
        // The type says what came, whatever was asked for: some owners answer every target with an image.
        if (value.format == 8 && (value.type == m_atoms.utf8_string || value.type == m_atoms.text_plain_utf8)) {
            finish_read(std::move(value.bytes));
        } else if (value.format == 8 && value.type == XCB_ATOM_STRING) {
            finish_read(latin1_to_utf8(value.bytes));
        } else {
            try_next_target();
        }
    }

    void take_targets(const Property& value)
    {
        if (value.format != 32 || (value.type != XCB_ATOM_ATOM && value.type != m_atoms.targets)) {
            try_next_target(); // no list after all
            return;
        }
        std::vector<xcb_atom_t> offered(value.bytes.size() / sizeof(xcb_atom_t));
        std::memcpy(offered.data(), value.bytes.data(), offered.size() * sizeof(xcb_atom_t));
        m_read->stage = ActiveRead::Stage::Fallback;
        m_read->fallbacks.clear();
        for (const xcb_atom_t wanted : {m_atoms.text_plain_utf8, xcb_atom_t{XCB_ATOM_STRING}}) {
            if (std::find(offered.begin(), offered.end(), wanted) != offered.end()) {
                m_read->fallbacks.push_back(wanted);
            }
        }
        try_next_target();
    }

    void try_next_target()
    {
        ActiveRead& read = *m_read;
        switch (read.stage) {
        case ActiveRead::Stage::Utf8:
            read.stage = ActiveRead::Stage::Targets;
            ask_for(m_atoms.targets);
            return;
        case ActiveRead::Stage::Targets:
            // No list of targets: try the other text targets blindly.
            read.stage = ActiveRead::Stage::Fallback;
            read.fallbacks = {m_atoms.text_plain_utf8, XCB_ATOM_STRING};
            break;
        case ActiveRead::Stage::Fallback:
            break;
        }
        if (read.fallbacks.empty()) {
            finish_read(std::unexpected(no_text));
            return;
        }
        const xcb_atom_t next = read.fallbacks.front();
        read.fallbacks.erase(read.fallbacks.begin());
        ask_for(next);
    }

    void finish_read(Outcome outcome)
    {
        answer(*m_read->request, std::move(outcome));
        m_read.reset();
        start_next_read();
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window;
    Atoms m_atoms;
    int m_wake_fd;
    std::size_t m_chunk;
    std::chrono::milliseconds m_read_limit;

    // Shared with the calling threads.
    std::mutex m_mutex;
    std::deque<RequestPtr> m_queue;
    bool m_stopping = false;
    std::optional<Error> m_closed_reason;

    // The owner thread's alone.
    std::optional<Ownership> m_owned;
    std::deque<RequestPtr> m_pending_writes; // waiting for their time stamp, in order
    std::deque<RequestPtr> m_waiting_reads;
    std::optional<ActiveRead> m_read;
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> m_transfers;
    unsigned m_read_property_serial = 0;

    std::thread m_thread; // last: starts once everything above is in place
};

} // namespace

std::expected<std::unique_ptr<Clipboard>, Error> connect(std::chrono::milliseconds total_read_limit)
{
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    const auto fail = [connection](std::string message) {
        xcb_disconnect(connection);
        logger().error("Clipboard: {}", message);
        return std::unexpected(Error{std::move(message)});
    };
    if (xcb_connection_has_error(connection) != 0) {
        return fail("cannot open the display");
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int skip = 0; skip < screen_number && screens.rem > 0; ++skip) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return fail("the display has no such screen");
    }

    const auto names = intern_atoms(connection, {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING",
                                                 "text/plain;charset=utf-8", "TEXT", "INCR", "CORVELLA_SELECTION",
                                                 "CORVELLA_TIME_STAMP"});
    if (!names) {
        return fail("cannot name the clipboard's atoms");
    }
    const Atoms atoms{.clipboard = (*names)[0],
                      .targets = (*names)[1],
                      .timestamp = (*names)[2],
                      .utf8_string = (*names)[3],
                      .text_plain_utf8 = (*names)[4],
                      .text = (*names)[5],
                      .incr = (*names)[6],
                      .read_property = (*names)[7],
                      .stamp_property = (*names)[8]};

    // A hidden window: it owns the selection, receives answers and supplies time stamps.
    const xcb_window_t window = xcb_generate_id(connection);
    const std::array<uint32_t, 1> values{XCB_EVENT_MASK_PROPERTY_CHANGE};
    const auto created = xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, -10,
                                                   -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                   XCB_CW_EVENT_MASK, values.data());
    if (const Reply<xcb_generic_error_t> error(xcb_request_check(connection, created)); error) {
        return fail("cannot create the clipboard's window");
    }

    // The server's request limit (in 4-byte units, larger with BIG-REQUESTS) bounds one chunk.
    const std::size_t request_limit = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
    const std::size_t chunk = std::min(preferred_chunk, request_limit - request_header);

    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        return fail(fmt::format("cannot create an event descriptor: {}", std::strerror(errno)));
    }
    return std::make_unique<X11Clipboard>(connection, window, atoms, wake_fd, chunk, total_read_limit);
}

} // namespace corvella::clipboard
