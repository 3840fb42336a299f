#include "platform/protect/protect.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <libsecret/secret.h>
#include <sodium.h>

#include "base/logging.hpp"

namespace corvella::protect {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t key_size = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int base64_variant = sodium_base64_VARIANT_ORIGINAL;
constexpr std::size_t base64_key_size = sodium_base64_ENCODED_LEN(key_size, base64_variant); // with the NUL

// After a cancel, libsecret normally reports back at once; this bounds the wait should it not.
constexpr std::chrono::milliseconds grace_after_cancel{500};

constexpr const char* key_label = "Corvella token key";
constexpr const char* purpose_attribute = "purpose";
constexpr const char* purpose_value = "token-file";

static_assert(key_size == 32);

spdlog::logger& logger()
{
    static const std::shared_ptr<spdlog::logger> instance = logging::get("corvella::protect");
    return *instance;
}

const SecretSchema* key_schema()
{
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "app.corvella.TokenKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = purpose_attribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

// The key of this process once found or made: in memory that is locked, guarded and wiped when freed.
struct KeyCache {
    std::mutex mutex;
    unsigned char* key = nullptr;

    KeyCache() = default;
    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;
    ~KeyCache()
    {
        const std::scoped_lock lock(mutex);
        drop();
    }
    void drop()
    {
        if (key != nullptr) {
            sodium_free(key);
            key = nullptr;
        }
    }
};

KeyCache& cache()
{
    static KeyCache instance;
    return instance;
}

// A buffer of key size from sodium's guarded allocator, freed (and wiped) unless released.
class SecureKey {
public:
    SecureKey() : m_bytes(static_cast<unsigned char*>(sodium_malloc(key_size))) {}
    SecureKey(const SecureKey&) = delete;
    SecureKey& operator=(const SecureKey&) = delete;
    ~SecureKey()
    {
        if (m_bytes != nullptr) {
            sodium_free(m_bytes);
        }
    }
    [[nodiscard]] unsigned char* get() const { return m_bytes; }
    unsigned char* release() { return std::exchange(m_bytes, nullptr); }

private:
    unsigned char* m_bytes;
};

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// What a finished request reported. Shared with the callback, so that a request given up on may still
// report into it later without touching freed memory.
struct RequestState {
    GAsyncResult* result = nullptr;

    RequestState() = default;
    RequestState(const RequestState&) = delete;
    RequestState& operator=(const RequestState&) = delete;
    ~RequestState()
    {
        if (result != nullptr) {
            g_object_unref(result);
        }
    }
};

void on_request_ready(GObject* /*source*/, GAsyncResult* result, gpointer data)
{
    const std::unique_ptr<std::shared_ptr<RequestState>> state(static_cast<std::shared_ptr<RequestState>*>(data));
    (*state)->result = static_cast<GAsyncResult*>(g_object_ref(result));
}

gboolean on_wake(gpointer /*data*/)
{
    return G_SOURCE_REMOVE;
}

// Runs the private context for at most `wait`, returning after the first dispatch or when the wait ends.
void iterate_for(GMainContext* context, Clock::duration wait)
{
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    GSource* wake = g_timeout_source_new(static_cast<guint>(std::max<long long>(milliseconds, 0)));
    g_source_set_callback(wake, on_wake, nullptr, nullptr);
    g_source_attach(wake, context);
    g_main_context_iteration(context, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
}

// One Secret Service conversation: libsecret's asynchronous calls run on a main context of our own that
// is the thread's default meanwhile, so neither the caller's loop nor any other thread is involved, and a
// deadline bounds the whole conversation.
class Conversation {
public:
    explicit Conversation(Clock::time_point deadline)
        : m_context(g_main_context_new()), m_deadline(deadline)
    {
        g_main_context_push_thread_default(m_context);
    }
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;
    ~Conversation()
    {
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }

    struct Answer {
        GAsyncResult* result = nullptr; // to be finished by the caller; valid while the conversation lives
        bool timed_out = false;          // the deadline passed (a late result is then only cleaned up)
    };

    // `start(cancellable, callback, data)` begins one asynchronous libsecret call.
    template <typename Start>
    Answer run(Start start)
    {
        GCancellable* cancellable = g_cancellable_new();
        auto state = std::make_shared<RequestState>();
        start(cancellable, on_request_ready, new std::shared_ptr<RequestState>(state));

        bool cancelled = false;
        Clock::time_point give_up = m_deadline;
        while (state->result == nullptr) {
            const auto now = Clock::now();
            if (!cancelled && now >= m_deadline) {
                // Also dismisses an unlock prompt the request may be waiting on.
                g_cancellable_cancel(cancellable);
                cancelled = true;
                give_up = now + grace_after_cancel;
            } else if (cancelled && now >= give_up) {
                // The request stays registered on our context, which nobody iterates again; the state
                // it would report into stays alive with the callback's share.
                break;
            }
            iterate_for(m_context, (cancelled ? give_up : m_deadline) - now);
        }
        g_object_unref(cancellable);
        m_results.push_back(state);
        return Answer{state->result, cancelled};
    }

private:
    GMainContext* m_context;
    Clock::time_point m_deadline;
    std::vector<std::shared_ptr<RequestState>> m_results;
};

enum class Lookup {
    Found,
    Missing,   // no key stored, or one that is not a key of ours
    Failed,    // no answer, no service, locked and not unlocked
};

std::string time_out_reason()
{
    return fmt::format("no answer within {} ms", secret_service_time_out.count());
}

// Looks the key up and decodes it into `out` (key_size bytes).
Lookup lookup_key(Conversation& conversation, unsigned char* out, std::string& why)
{
    const auto answer = conversation.run([](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_password_lookup(key_schema(), cancellable, callback, data, purpose_attribute, purpose_value, nullptr);
    });
    GError* raw_error = nullptr;
    gchar* encoded =
        answer.result == nullptr ? nullptr : secret_password_lookup_nonpageable_finish(answer.result, &raw_error);
    const ErrorPtr error(raw_error);
    if (answer.timed_out) {
        secret_password_free(encoded);
        why = time_out_reason();
        return Lookup::Failed;
    }
    if (error) {
        why = error->message;
        return Lookup::Failed;
    }
    if (encoded == nullptr) {
        return Lookup::Missing;
    }
    std::size_t decoded = 0;
    const char* end = nullptr;
    const std::size_t length = std::char_traits<char>::length(encoded);
    const int status = sodium_base642bin(out, key_size, encoded, length, nullptr, &decoded, &end, base64_variant);
    const bool whole = status == 0 && decoded == key_size && end == encoded + length;
    secret_password_free(encoded);
    if (!whole) {
        sodium_memzero(out, key_size);
        // Nothing was ever sealed with it, so replacing it loses nothing.
        logger().warn("The token key in the Secret Service is malformed; it is not used");
        return Lookup::Missing;
    }
    return Lookup::Found;
}

bool store_key(Conversation& conversation, const unsigned char* key, std::string& why)
{
    std::array<char, base64_key_size> encoded{};
    sodium_bin2base64(encoded.data(), encoded.size(), key, key_size, base64_variant);
    const auto answer =
        conversation.run([&encoded](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
            // libsecret copies the secret before it returns.
            secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, key_label, encoded.data(), cancellable,
                                  callback, data, purpose_attribute, purpose_value, nullptr);
        });
    sodium_memzero(encoded.data(), encoded.size());
    GError* raw_error = nullptr;
    const bool stored =
        answer.result != nullptr && secret_password_store_finish(answer.result, &raw_error) != FALSE;
    const ErrorPtr error(raw_error);
    if (answer.timed_out) {
        why = time_out_reason();
        return false;
    }
    if (error) {
        why = error->message;
        return false;
    }
    if (!stored) {
        why = "the Secret Service did not store it";
        return false;
    }
    return true;
}

Clock::time_point deadline_from_now()
{
    return Clock::now() + secret_service_time_out;
}

// The cached key, or nothing with `why` filled in. Call with the cache's mutex held.
const unsigned char* find_key(KeyCache& keys, bool create, std::string& why)
{
    if (keys.key != nullptr) {
        return keys.key;
    }
    if (sodium_init() < 0) {
        why = "the crypto library could not start";
        return nullptr;
    }
    SecureKey key;
    if (key.get() == nullptr) {
        why = "no secure memory for the key";
        return nullptr;
    }
    Conversation conversation(deadline_from_now());
    switch (lookup_key(conversation, key.get(), why)) {
    case Lookup::Found:
        keys.key = key.release();
        return keys.key;
    case Lookup::Failed:
        return nullptr;
    case Lookup::Missing:
        break;
    }
    if (!create) {
        why = "this user has no token key in the Secret Service";
        return nullptr;
    }
    randombytes_buf(key.get(), key_size);
    if (!store_key(conversation, key.get(), why)) {
        return nullptr;
    }
    logger().info("Made a new token key and stored it in the Secret Service");
    keys.key = key.release();
    return keys.key;
}

const unsigned char* as_bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

bool has_protected_header(std::string_view stored)
{
    return stored.starts_with(protected_header);
}

Protected protect_for_user(std::string_view plain)
{
    KeyCache& keys = cache();
    const std::scoped_lock lock(keys.mutex);
    std::string why;
    const unsigned char* key = find_key(keys, true, why);
    if (key == nullptr) {
        logger().warn("Cannot protect the token with a key from the Secret Service ({}); the token is kept as "
                      "plain text in a file only this user can read",
                      why);
        return Protected{std::string(plain), false};
    }

    std::string sealed(protected_header.size() + nonce_size + plain.size() + tag_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(protected_header.begin(), protected_header.end(), sealed.begin());
    unsigned char* nonce = out + protected_header.size();
    randombytes_buf(nonce, nonce_size);
    unsigned long long written = 0;
    // The header is bound in as associated data, so it cannot be swapped for another version's.
    crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + nonce_size, &written, as_bytes(plain), plain.size(),
                                               as_bytes(protected_header), protected_header.size(), nullptr, nonce,
                                               key);
    sealed.resize(protected_header.size() + nonce_size + static_cast<std::size_t>(written));
    return Protected{std::move(sealed), true};
}

std::optional<std::string> unprotect_for_user(std::string_view stored)
{
    if (!has_protected_header(stored) || stored.size() < protected_header.size() + nonce_size + tag_size) {
        return std::nullopt;
    }
    KeyCache& keys = cache();
    const std::scoped_lock lock(keys.mutex);
    std::string why;
    const unsigned char* key = find_key(keys, false, why);
    if (key == nullptr) {
        logger().warn("Cannot open the protected token: {}", why);
        return std::nullopt;
    }

    const std::string_view sealed = stored.substr(protected_header.size());
    const unsigned char* nonce = as_bytes(sealed);
    const std::string_view ciphertext = sealed.substr(nonce_size);
    std::string plain(ciphertext.size() - tag_size, '\0');
    unsigned long long opened = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &opened, nullptr,
                                                   as_bytes(ciphertext), ciphertext.size(),
                                                   as_bytes(protected_header), protected_header.size(), nonce,
                                                   key) != 0) {
        logger().warn("The protected token does not open with this user's key (another key, or altered bytes)");
        return std::nullopt;
    }
    plain.resize(static_cast<std::size_t>(opened));
    return plain;
}

void forget_cached_key()
{
    KeyCache& keys = cache();
    const std::scoped_lock lock(keys.mutex);
    keys.drop();
}

} // namespace corvella::protect
