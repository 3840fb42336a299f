#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Per-user protection of small secrets kept in files (the access token).
//
// The bytes are sealed with authenticated encryption under a random key of this user. The key lives in
// the desktop's Secret Service and is made on the first protect when there is none yet; once found, it
// stays in the process (in locked memory, wiped at exit).
//
// Threads and blocking: every function may be called from any thread, the GTK main thread included while
// its loop runs. Calls are serialised inside. A call that needs the key while none is cached talks to the
// Secret Service on a private main context of its own (the thread's default context is never iterated, so
// no other source of the caller is dispatched meanwhile) and blocks for at most `secret_service_time_out`
// plus a short grace; after that the request is cancelled (an unlock prompt included) and the call falls
// back. With the key cached, a call only encrypts or decrypts in memory.
namespace corvella::protect {

// How long one call waits for the Secret Service before it gives up.
inline constexpr std::chrono::milliseconds secret_service_time_out{3000};

// The first bytes of every protected form. The leading 0xFF never occurs in UTF-8, so a protected form
// that cannot be opened is never mistaken for a token kept as plain text.
inline constexpr std::string_view protected_header{"\xFF" "CVTOKEN1", 9};

struct Protected {
    std::string bytes;         // what to store
    bool is_protected = false; // false: `bytes` is the plain input itself
};

// Seals `plain` for the current user: header, random nonce, ciphertext with its tag. When no Secret
// Service answers, the key cannot be made or stored, or the crypto library cannot start, the result is
// the plain bytes with `is_protected` false and a WARN record says so (the secret itself is never logged).
Protected protect_for_user(std::string_view plain);

// Opens what `protect_for_user` sealed. Nothing when `stored` is not in the protected form, when this
// user has no key (or the Secret Service does not answer), or when the bytes do not open with the key
// (another key, tampered or cut bytes). Never creates a key.
std::optional<std::string> unprotect_for_user(std::string_view stored);

// Whether `stored` begins with the protected form's header (nothing is decrypted).
bool has_protected_header(std::string_view stored);

// Drops the key cached in this process (wiping it), so the next call asks the Secret Service again.
void forget_cached_key();

} // namespace corvella::protect
