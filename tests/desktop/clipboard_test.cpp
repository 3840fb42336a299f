// The clipboard on the test's X server (DISPLAY), against other programs (xclip, and owners the test
// plays itself) and against itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <poll.h>
#include <xcb/xcb.h>

#include "platform/clipboard/clipboard.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace corvella {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using clipboard::Clipboard;

// A 1×1 red PNG.
constexpr std::string_view png_image =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00"
    "\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9"
    "\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82"sv;

// Equality of two texts that may be megabytes long, reported by size and first difference.
testing::AssertionResult same_bytes(const std::string& got, const std::string& expected)
{
    // The plain comparison comes first, so the costly message is built only on a mismatch.
    if (got == expected) {
        return testing::AssertionSuccess();
    }
    // With both ranges given, `mismatch` stops at the shorter end: when one text is a prefix of
    // the other, `at` is the shorter length, and the excerpt shown for that text is empty.
    const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(differ.first - got.begin());
    return testing::AssertionFailure() << "got " << got.size() << " bytes, expected " << expected.size()
                                       << "; first difference at byte " << at << ": got \""
                                       << got.substr(at, 40) << "\", expected \"" << expected.substr(at, 40) << "\"";
}

std::string ten_megabytes()
{
    // Multi-byte characters and line breaks throughout, so chunk borders fall inside characters too.
    std::string text;
    // Each line's number is padded to seven digits. The loop stops once the text reaches 10 × 1024
    // × 1024 bytes, so it ends on a whole CRLF line, slightly over that size.
    for (int line = 0; text.size() < 10 * 1024 * 1024; ++line) {
        text += fmt::format("{:07} Grüße, 世界 😀\tCR LF\r\n", line);
    }
    return text;
}

// only_if_exists is 0, so the server creates the atom when it is new; XCB_NONE is returned only
// when no reply came.
xcb_atom_t intern(xcb_connection_t* connection, std::string_view name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// XCB_NONE when no program owns CLIPBOARD, or when the request got no reply.
xcb_window_t clipboard_owner(xcb_connection_t* connection)
{
    const auto cookie = xcb_get_selection_owner(connection, intern(connection, "CLIPBOARD"));
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(connection, cookie, nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

// Another program owning the clipboard, played by the test on a connection of its own: it answers
// TARGETS with `targets` (refuses it when empty), `target` with `type` and `bytes`, and refuses the rest;
// a silent one answers nothing. A dripping one hands `bytes` out in an INCR transfer, one byte
// `drip_every` after the requestor took the last. It records the targets asked for.
struct Script {
    std::vector<std::string> targets;
    std::string target;
    std::string type;
    std::string bytes;
    bool silent = false;
    std::chrono::milliseconds drip_every{0};
};

class ScriptedOwner {
public:
    // Connects to the display DISPLAY names and creates an invisible 1×1 input-only window that
    // claims CLIPBOARD. `owns` records whether the claim took effect, checked by a round trip. The
    // serving thread starts last, once every member it touches is set.
    explicit ScriptedOwner(Script script)
        : m_script(std::move(script))
        , m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboard = intern(m_connection, "CLIPBOARD");
        xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
        m_owns = clipboard_owner(m_connection) == m_window;
        m_thread = std::thread([this] { serve(); });
    }

    ScriptedOwner(const ScriptedOwner&) = delete;
    ScriptedOwner& operator=(const ScriptedOwner&) = delete;

    ~ScriptedOwner()
    {
        // The serving loop checks the flag at least every 20 ms. Joining before disconnecting
        // keeps the thread from using a closed connection.
        m_stop = true;
        m_thread.join();
        xcb_disconnect(m_connection);
    }

    [[nodiscard]] bool owns() const { return m_owns; }

    // A copy, taken under the lock, because the serving thread keeps appending.
    std::vector<std::string> asked()
    {
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    void serve()
    {
        // The 20 ms poll timeout lets the loop notice `m_stop` and due drips even when no event
        // arrives.
        pollfd watched{.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN};
        while (!m_stop) {
            ::poll(&watched, 1, 20);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                // The top bit of response_type marks events sent by another client; masking it
                // lets both kinds through.
                if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
                } else if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                    taken(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
                }
                std::free(event);
            }
            // Drip and flush run every round, with or without events, so a chunk goes out soon
            // after its due time and replies are not left in the output buffer.
            drip();
            xcb_flush(m_connection);
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        const auto cookie = xcb_get_atom_name(m_connection, request.target);
        xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(m_connection, cookie, nullptr);
        const std::string target(xcb_get_atom_name_name(name),
                                 static_cast<std::size_t>(xcb_get_atom_name_name_length(name)));
        std::free(name);
        {
            const std::lock_guard lock(m_mutex);
            // Every request is recorded, including refused ones and those to a silent owner, so
            // tests can check the order in which targets were asked for.
            m_asked.push_back(target);
        }
        // No SelectionNotify is sent, so the requestor waits until its own time limit.
        if (m_script.silent) {
            return;
        }
        xcb_atom_t property = XCB_NONE;
        // The INCR branch is checked first, so a dripping owner serves its target only by INCR,
        // while TARGETS, if listed, is still answered at once.
        if (target == m_script.target && m_script.drip_every.count() > 0) {
            // INCR: announce the size; the requestor's deletion of the property asks for each chunk.
            const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Selecting PropertyChange on the requestor's window lets this connection see the
            // requestor delete the property, which `taken` turns into the next chunk.
            xcb_change_window_attributes(m_connection, request.requestor, XCB_CW_EVENT_MASK, &events);
            const auto size = static_cast<uint32_t>(m_script.bytes.size());
            // The INCR property holds the total size as one 32-bit item. The requestor's deletion
            // of it asks for the first chunk.
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                intern(m_connection, "INCR"), 32, 1, &size);
            // Only one transfer is tracked; a new request for the target replaces the one in
            // progress.
            m_drip = Drip{.requestor = request.requestor, .property = request.property};
            property = request.property;
        } else if (target == "TARGETS" && !m_script.targets.empty()) {
            std::vector<xcb_atom_t> atoms;
            for (const auto& offered : m_script.targets) {
                atoms.push_back(intern(m_connection, offered));
            }
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()), atoms.data());
            property = request.property;
        } else if (target == m_script.target) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                intern(m_connection, m_script.type), 8, static_cast<uint32_t>(m_script.bytes.size()),
                                m_script.bytes.data());
            property = request.property;
        }
        // A property left as XCB_NONE tells the requestor the conversion was refused. The event is
        // copied into a zeroed 32-byte buffer because xcb_send_event always sends 32 bytes.
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        std::array<char, 32> wire{};
        std::memcpy(wire.data(), &notify, sizeof notify);
        // With no event mask, the event goes to the client that created the requestor window.
        xcb_send_event(m_connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire.data());
    }

    // The requestor took the property: the next chunk is due.
    void taken(const xcb_property_notify_event_t& event)
    {
        // The first matching deletion is that of the INCR announcement, so it schedules the first
        // byte.
        if (m_drip && event.state == XCB_PROPERTY_DELETE && event.window == m_drip->requestor &&
            event.atom == m_drip->property) {
            m_drip->next = std::chrono::steady_clock::now() + m_script.drip_every;
        }
    }

    void drip()
    {
        // Nothing is sent until `taken` sets a due time, so each chunk waits for the requestor to
        // consume the one before.
        if (!m_drip || !m_drip->next || std::chrono::steady_clock::now() < *m_drip->next) {
            return;
        }
        m_drip->next.reset();
        // For "drip", one-byte chunks go out while `sent` is 0 to 3; at `sent` 4 a zero-length
        // chunk follows and the transfer state is cleared.
        const bool last = m_drip->sent == m_script.bytes.size(); // the empty chunk ends the transfer
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_drip->requestor, m_drip->property,
                            intern(m_connection, m_script.type), 8, last ? 0 : 1, m_script.bytes.data() + m_drip->sent);
        if (last) {
            m_drip.reset();
        } else {
            ++m_drip->sent;
        }
    }

    // One INCR transfer: where it goes, how many bytes are already out, and when the next chunk is
    // due. `next` is empty while the owner waits for the requestor's deletion.
    struct Drip {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        std::size_t sent = 0;
        std::optional<std::chrono::steady_clock::time_point> next;
    };

    Script m_script;
    // Touched only by the serving thread. `m_asked` is the only state shared with the test thread,
    // and `m_mutex` guards it.
    std::optional<Drip> m_drip;
    xcb_connection_t* m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    bool m_owns = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
    std::thread m_thread;
};

// Each test gets a fresh `Clipboard` in `board`, plus a separate observer connection that only
// asks who owns CLIPBOARD. xclip processes started by `offer_with_xclip` live until the fixture is
// destroyed.
class ClipboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the desktop tests need an X server";
        // The observer is connected by its member initializer before SetUp; this fails the test if
        // that connection broke.
        ASSERT_EQ(xcb_connection_has_error(m_observer), 0);
        auto connected = clipboard::connect();
        ASSERT_TRUE(connected) << connected.error().message;
        board = std::move(*connected);
    }

    // Only the observer is closed here; `board` and the xclips go with the fixture afterwards.
    void TearDown() override { xcb_disconnect(m_observer); }

    [[nodiscard]] xcb_window_t owner() const { return clipboard_owner(m_observer); }

    // Has xclip serve `bytes` as `type` until the test ends (or another program takes the clipboard),
    // and waits until it owns the clipboard.
    test::Process& offer_with_xclip(std::string_view bytes, const std::string& type = "UTF8_STRING")
    {
        // Each offer gets a file of its own, numbered by the count of xclips so far, so no xclip
        // that is still serving has its file overwritten.
        const auto file = folder / fmt::format("offered-{}", m_xclips.size());
        test::write_file(file, bytes);
        // The owner is noted beforehand, so the wait below sees the change even when another
        // program already held the clipboard.
        const xcb_window_t before = owner();
        m_xclips.push_back(std::make_unique<test::Process>(
            std::vector<std::string>{"xclip", "-selection", "clipboard", "-quiet", "-t", type, "-i", file.string()},
            std::map<std::string, std::string>{}, folder.path()));
        EXPECT_TRUE(test::eventually([&] {
            const xcb_window_t now = owner();
            return now != XCB_NONE && now != before;
        })) << "xclip never took the clipboard";
        return *m_xclips.back();
    }

    // Bounded: an owner that stops half-way through a transfer would keep xclip waiting for good.
    static test::CommandResult read_with_xclip(const std::string& target = "UTF8_STRING")
    {
        // `timeout` ends xclip after 20 seconds, which gives a nonzero exit code.
        return test::run_command({"timeout", "20", "xclip", "-selection", "clipboard", "-o", "-t", target});
    }

    test::TempFolder folder;
    std::unique_ptr<Clipboard> board;

private:
    // It never owns anything, so watching through it does not change what it watches.
    xcb_connection_t* m_observer = xcb_connect(nullptr, nullptr);
    // Last, so they end (by their ids) first.
    std::vector<std::unique_ptr<test::Process>> m_xclips;
};

// ---- Texts both ways, byte for byte ----

struct Sample {
    std::string name;
    std::string bytes;
};

// Cases show by name (CTest lists them with the printed parameter).
void PrintTo(const Sample& sample, std::ostream* out)
{
    *out << sample.name;
}

std::vector<Sample> samples()
{
    // The case names double as test names, so they hold only letters. The large text is built when
    // `samples` runs, at instantiation.
    return {
        {"Ascii", "The quick brown fox jumps over the lazy dog."},
        {"Utf8", "Grüße aus Köln — 世界 😀🎉 ½"},
        {"TrailingNewline", "first line\nsecond line\n"},
        {"CrLf", "first line\r\nsecond line\r\n"},
        {"Tabs", "\tname\tvalue\t"},
        {"OneByte", "x"},
        {"TenMegabytes", ten_megabytes()},
    };
}

// Each sample runs in three directions: from xclip to us, from us to xclip, and from us to
// ourselves.
class ClipboardText : public ClipboardTest, public testing::WithParamInterface<Sample> {};

TEST_P(ClipboardText, WrittenByAnotherProgramReadsTheSame)
{
    offer_with_xclip(GetParam().bytes);
    const auto read = board->read_text();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(same_bytes(*read, GetParam().bytes));
}

TEST_P(ClipboardText, WrittenByUsReadsTheSameInAnotherProgram)
{
    ASSERT_TRUE(board->write_text(GetParam().bytes));
    const auto read = read_with_xclip();
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_TRUE(same_bytes(read.output, GetParam().bytes));
}

TEST_P(ClipboardText, WrittenByUsReadsTheSameHere)
{
    // The same Clipboard is both owner and requestor here.
    ASSERT_TRUE(board->write_text(GetParam().bytes));
    const auto read = board->read_text();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(same_bytes(*read, GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Samples, ClipboardText, testing::ValuesIn(samples()),
                         [](const testing::TestParamInfo<Sample>& case_info) { return case_info.param.name; });

// ---- What we serve, by target ----

struct Served {
    std::string target;
    std::string bytes; // xclip's output
};

void PrintTo(const Served& served, std::ostream* out)
{
    *out << served.target;
}

class ClipboardTarget : public ClipboardTest, public testing::WithParamInterface<Served> {};

TEST_P(ClipboardTarget, AnswersWithTheTextInTheTargetsEncoding)
{
    // "é" exists in Latin-1 and "✓" does not, so the STRING case shows the one-byte form and the
    // replacement of an unrepresentable character by '?'.
    ASSERT_TRUE(board->write_text("café ✓\n"));
    const auto read = read_with_xclip(GetParam().target);
    EXPECT_EQ(read.exit_code, 0);
    EXPECT_EQ(read.output, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ClipboardTarget,
    testing::Values(Served{"UTF8_STRING", "café ✓\n"}, Served{"text/plain;charset=utf-8", "café ✓\n"},
                    Served{"TEXT", "café ✓\n"},
                    // Latin-1: é is one byte, ✓ has none.
                    Served{"STRING", "caf\xe9 ?\n"},
                    Served{"TARGETS", "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nTEXT\nSTRING\n"}),
    [](const testing::TestParamInfo<Served>& case_info) {
        // Target names hold characters not allowed in test names; each non-alphanumeric byte
        // becomes '_', e.g. "text/plain;charset=utf-8" becomes "text_plain_charset_utf_8".
        std::string name;
        for (const char c : case_info.param.target) {
            name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    });

TEST_F(ClipboardTest, RefusesTargetsThatAreNotText)
{
    ASSERT_TRUE(board->write_text("plain"));
    // xclip exits with an error when the owner refuses a target.
    EXPECT_NE(read_with_xclip("image/png").exit_code, 0);
    EXPECT_NE(read_with_xclip("MULTIPLE").exit_code, 0);
    // Still served afterwards.
    EXPECT_EQ(read_with_xclip().output, "plain");
}

// ---- No text ----

TEST_F(ClipboardTest, AnEmptyClipboardHasNoText)
{
    // Without this precondition the test would say nothing about an empty clipboard.
    ASSERT_EQ(owner(), XCB_NONE) << "the clipboard was not empty at the start";
    const auto read = board->read_text();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "no text");
}

TEST_F(ClipboardTest, ClosingGivesTheClipboardUp)
{
    ASSERT_TRUE(board->write_text("going away"));
    // Destroying the Clipboard must release ownership; a new connection then finds no owner and
    // reports no text.
    board.reset();
    EXPECT_TRUE(test::eventually([&] { return owner() == XCB_NONE; }));
    auto again = clipboard::connect();
    ASSERT_TRUE(again);
    const auto read = (*again)->read_text();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "no text");
}

TEST_F(ClipboardTest, AnImageIsNoText)
{
    offer_with_xclip(png_image, "image/png");
    // The trap: this owner answers a request for text with the image.
    EXPECT_EQ(read_with_xclip("UTF8_STRING").output, png_image);

    // `read_text` must not take the image bytes as text, even though the owner hands them out for
    // UTF8_STRING.
    const auto read = board->read_text();
    ASSERT_FALSE(read) << "read " << read->size() << " bytes";
    EXPECT_EQ(read.error().message, "no text");
}

// ---- Owners that do not offer UTF8_STRING ----

struct Fallback {
    std::string name;
    Script script;
    std::string expected_text;
    std::vector<std::string> expected_asked;
};

void PrintTo(const Fallback& fallback, std::ostream* out)
{
    *out << fallback.name;
}

class ClipboardFallback : public ClipboardTest, public testing::WithParamInterface<Fallback> {};

TEST_P(ClipboardFallback, ReadsTheTextThroughTheOtherTargets)
{
    // `expected_asked` is the order of requests: UTF8_STRING first, then TARGETS, then the text
    // target the owner lists. In NoTargetsList, TARGETS is refused (its list is empty), so each
    // fallback is tried in turn: text/plain;charset=utf-8 is refused and STRING is answered.
    ScriptedOwner other(GetParam().script);
    ASSERT_TRUE(other.owns());
    const auto read = board->read_text();
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, GetParam().expected_text);
    EXPECT_EQ(other.asked(), GetParam().expected_asked);
}

// The STRING cases give Latin-1 bytes and expect them back as UTF-8, e.g. byte 0xe9 read as "é".
INSTANTIATE_TEST_SUITE_P(
    Owners, ClipboardFallback,
    testing::Values(
        Fallback{"PlainTextUtf8",
                 {.targets = {"TARGETS", "text/plain;charset=utf-8"},
                  .target = "text/plain;charset=utf-8",
                  .type = "text/plain;charset=utf-8",
                  .bytes = "naïve ✓\n"},
                 "naïve ✓\n",
                 {"UTF8_STRING", "TARGETS", "text/plain;charset=utf-8"}},
        Fallback{"Latin1String",
                 {.targets = {"TARGETS", "STRING"},
                  .target = "STRING",
                  .type = "STRING",
                  .bytes = "caf\xe9 \xa9 1\xbd"},
                 "café © 1½",
                 {"UTF8_STRING", "TARGETS", "STRING"}},
        Fallback{"NoTargetsList",
                 {.target = "STRING", .type = "STRING", .bytes = "old \xfc"},
                 "old ü",
                 {"UTF8_STRING", "TARGETS", "text/plain;charset=utf-8", "STRING"}}),
    [](const testing::TestParamInfo<Fallback>& case_info) { return case_info.param.name; });

TEST_F(ClipboardTest, AnOwnerThatListsOnlyOtherTargetsHasNoText)
{
    // After UTF8_STRING is refused and TARGETS lists only image/png, no further target is asked
    // for.
    ScriptedOwner other({.targets = {"TARGETS", "image/png"}, .target = "image/png", .type = "image/png",
                         .bytes = std::string(png_image)});
    ASSERT_TRUE(other.owns());
    const auto read = board->read_text();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "no text");
    EXPECT_EQ(other.asked(), (std::vector<std::string>{"UTF8_STRING", "TARGETS"}));
}

TEST_F(ClipboardTest, AnOwnerThatNeverAnswersTimesOutAndLeavesTheClipboardUsable)
{
    // Held in a unique_ptr so it can be destroyed mid-test, freeing the clipboard.
    auto silent = std::make_unique<ScriptedOwner>(Script{.silent = true});
    ASSERT_TRUE(silent->owns());
    const auto started = std::chrono::steady_clock::now();
    const auto read = board->read_text();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "no answer from the clipboard's owner");
    // The wait must take at least the answer limit, but less than two seconds beyond it.
    EXPECT_GE(waited, clipboard::answer_limit);
    EXPECT_LT(waited, clipboard::answer_limit + 2s);

    // After the silent owner is gone, `board` must answer normally: first an empty clipboard, then
    // xclip's text.
    silent.reset();
    ASSERT_TRUE(test::eventually([&] { return owner() == XCB_NONE; }));
    EXPECT_EQ(board->read_text().error().message, "no text");
    offer_with_xclip("after the silence");
    EXPECT_EQ(board->read_text().value_or("<error>"), "after the silence");
}

TEST_F(ClipboardTest, AnOwnerThatDripsItsTextIsGivenUpOnLikeAnEmptyClipboard)
{
    // Each byte comes well within the answer limit, the whole text long after the read's limit.
    const auto every = clipboard::answer_limit / 3;
    // Twice as many bytes as drips that fit in `read_limit`, so the whole transfer would take
    // about twice the read's limit, while each byte arrives at a third of the answer limit.
    const std::size_t bytes = 2 * (clipboard::read_limit / every);
    auto dripping = std::make_unique<ScriptedOwner>(
        Script{.target = "UTF8_STRING", .type = "UTF8_STRING", .bytes = std::string(bytes, 'd'), .drip_every = every});
    ASSERT_TRUE(dripping->owns());
    const auto read = board->read_text();
    // The message is built only when the read succeeded, so `read->size()` is valid there.
    ASSERT_FALSE(read) << "read all " << read->size() << " bytes";
    EXPECT_EQ(read.error().message, "no text");

    dripping.reset();
    ASSERT_TRUE(test::eventually([&] { return owner() == XCB_NONE; }));
    offer_with_xclip("after the drip");
    EXPECT_EQ(board->read_text().value_or("<error>"), "after the drip");
}

TEST_F(ClipboardTest, AnOwnerThatDripsItsTextWithinTheLimitIsReadWhole)
{
    // Four one-byte chunks plus the empty one at 50 ms apart take about a quarter of a second in
    // all.
    ScriptedOwner dripping({.target = "UTF8_STRING", .type = "UTF8_STRING", .bytes = "drip", .drip_every = 50ms});
    ASSERT_TRUE(dripping.owns());
    EXPECT_EQ(board->read_text().value_or("<error>"), "drip");
}

// ---- Taking turns with other programs ----

TEST_F(ClipboardTest, AnotherProgramTakingTheClipboardWinsUntilWeWriteAgain)
{
    ASSERT_TRUE(board->write_text("ours"));
    test::Process& xclip = offer_with_xclip("theirs");
    // xclip's later claim wins over ours.
    EXPECT_EQ(board->read_text().value_or("<error>"), "theirs");

    // Writing again takes the clipboard back, which xclip's read confirms.
    ASSERT_TRUE(board->write_text("ours again"));
    EXPECT_EQ(board->read_text().value_or("<error>"), "ours again");
    EXPECT_EQ(read_with_xclip().output, "ours again");
    // xclip ends once it has lost the clipboard.
    EXPECT_TRUE(xclip.wait_for_exit(10s).has_value());
}

TEST_F(ClipboardTest, ManyThreadsReadAndWriteAtOnce)
{
    // Four threads, 20 operations each; the parity of thread + operation decides, so each thread
    // alternates writes and reads, and the threads start on opposite steps.
    constexpr int threads = 4;
    constexpr int operations = 20;
    // Sizes up to ~400 kB, so that some reads by xclip go out in chunks while writes replace the text.
    const auto text_of = [](int thread, int operation) {
        const std::string head = fmt::format("thread {} operation {} ", thread, operation);
        std::string text = head;
        // The target size is ((thread × 20 + operation) mod 7) × 60000 bytes, from 0 to 360000;
        // e.g. thread 1, operation 3 gives 23 mod 7 = 2, so 120000 bytes. A size of 0 leaves the
        // head alone.
        const auto size = static_cast<std::size_t>((thread * operations + operation) % 7) * 60000;
        while (text.size() < size) {
            text += head;
        }
        return text;
    };
    // Every text any writer could write, plus xclip's, is collected before the workers start, so a
    // read passes only when it is one whole written text; afterwards the set is only read.
    std::set<std::string> possible{"from xclip"};
    for (int thread = 0; thread < threads; ++thread) {
        for (int operation = 0; operation < operations; ++operation) {
            possible.insert(text_of(thread, operation));
        }
    }
    // xclip holds the clipboard at the start, so reads before the first write see its text.
    offer_with_xclip("from xclip");

    std::vector<std::future<std::vector<std::string>>> workers; // each gives what went wrong
    for (int thread = 0; thread < threads; ++thread) {
        // `thread` is captured by value, everything else by reference.
        workers.push_back(std::async(std::launch::async, [&, thread] {
            std::vector<std::string> faults;
            for (int operation = 0; operation < operations; ++operation) {
                if ((thread + operation) % 2 == 0) {
                    if (auto written = board->write_text(text_of(thread, operation)); !written) {
                        faults.push_back("write failed: " + written.error().message);
                    }
                } else if (auto read = board->read_text(); !read) {
                    faults.push_back("read failed: " + read.error().message);
                } else if (!possible.contains(*read)) {
                    faults.push_back(fmt::format("read {} bytes never written", read->size()));
                }
            }
            return faults;
        }));
    }
    // Meanwhile another program reads what we serve.
    workers.push_back(std::async(std::launch::async, [&] {
        std::vector<std::string> faults;
        for (int turn = 0; turn < 10; ++turn) {
            const auto read = read_with_xclip();
            if (read.exit_code != 0 || !possible.contains(read.output)) {
                faults.push_back(fmt::format("xclip read {} bytes, exit code {}", read.output.size(), read.exit_code));
            }
        }
        return faults;
    }));

    for (auto& worker : workers) {
        // Each wait allows up to 60 seconds from when it starts.
        if (worker.wait_for(60s) != std::future_status::ready) {
            std::fputs("The clipboard's calls blocked for a minute\n", stderr);
            // `_Exit` skips destructors, because destroying a future from std::async would block
            // on a hung thread.
            std::_Exit(EXIT_FAILURE); // the blocked threads cannot be joined
        }
        EXPECT_EQ(worker.get(), std::vector<std::string>{});
    }
    // Once everything is done, our own read and xclip's read must agree on the final text.
    const auto last = board->read_text();
    ASSERT_TRUE(last);
    EXPECT_TRUE(same_bytes(read_with_xclip().output, *last));
}

} // namespace
} // namespace corvella
