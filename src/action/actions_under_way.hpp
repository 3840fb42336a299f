#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <set>

// The shortcut actions under way, so that a release can be refused before it sends anything: a second
// release of a shortcut whose action still waits is a key bounce, not a new intent; and a service that
// never answers must not gather a thread, a connection and its descriptors for every press.
namespace corvella {

class ActionsUnderWay {
public:
    // Actions waiting for the service at once; a release beyond them sends nothing.
    static constexpr std::size_t limit = 4;

    enum class Refusal {
        SameShortcut, // this shortcut's own action is still under way
        TooMany,      // `limit` actions are under way: the first such release since they filled up
        StillTooMany, // a later one, before any place came free: the user has been told already
    };

    // Held by one action from its release to its end; the action's place is given back when the last
    // copy goes, however the action ends.
    class Claim {
    public:
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        ~Claim();

    private:
        friend class ActionsUnderWay;
        Claim(std::shared_ptr<ActionsUnderWay> owner, std::uint32_t shortcut_id);
        std::shared_ptr<ActionsUnderWay> m_owner;
        std::uint32_t m_shortcut_id;
    };

    // Made shared: each claim keeps the record alive until it is given back.
    static std::shared_ptr<ActionsUnderWay> create();

    // A place for an action of the shortcut with this id, or why there is none. Any thread.
    std::expected<std::shared_ptr<Claim>, Refusal> claim(std::uint32_t shortcut_id);

    // How many actions are under way now.
    [[nodiscard]] std::size_t count();

private:
    ActionsUnderWay() = default;
    void give_back(std::uint32_t shortcut_id);

    std::weak_ptr<ActionsUnderWay> m_self;
    std::mutex m_mutex;
    std::set<std::uint32_t> m_shortcuts; // one action per shortcut at most, so the ids count them
    bool m_full_told = false;             // a release found no place since the last one came free
};

} // namespace corvella
