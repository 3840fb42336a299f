#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include "settings/settings_manager.hpp"
#include "shortcuts/shortcut_manager.hpp"
#include "shortcuts/shortcut_prompt.hpp"

namespace corvella {

// The one mutable state of the service. Created by setup, never replaced.
struct AppState {
    SettingsManager settings_manager;
    ShortcutManager shortcut_manager;
    // The entries of the list that the last registration pass left unregistered, for the page to show.
    std::vector<UnregisteredShortcut> unregistered;
};

// A value behind one mutex that carries a mark, unusable: set when a holder's work ends abnormally
// (an exception leaves the scope) while it holds the lock. The lock is released all the same, and
// every later taker is refused.
template <typename T>
class Guarded {
public:
    explicit Guarded(T value) : m_value(std::move(value)) {}

    class Lock {
    public:
        Lock(Guarded& owner) : m_owner(&owner), m_lock(owner.m_mutex), m_exceptions(std::uncaught_exceptions()) {}
        Lock(Lock&& other) noexcept = default;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock& operator=(Lock&&) = delete;
        ~Lock()
        {
            if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions) {
                m_owner->m_unusable = true;
            }
        }

        T* operator->() { return &m_owner->m_value; }
        T& operator*() { return m_owner->m_value; }
        // Gives the lock up early.
        void unlock() { m_lock.unlock(); }

    private:
        Guarded* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    // The value, locked; nothing when it is unusable.
    std::optional<Lock> lock()
    {
        Lock taken(*this);
        if (m_unusable) {
            return std::nullopt;
        }
        return std::optional<Lock>(std::move(taken));
    }

    void mark_unusable()
    {
        const std::scoped_lock lock(m_mutex);
        m_unusable = true;
    }

private:
    std::mutex m_mutex;
    bool m_unusable = false;
    T m_value;
};

using SharedState = Guarded<AppState>;

} // namespace corvella
