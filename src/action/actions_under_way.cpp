/*
 * Keeps the set of shortcut ids whose actions are under way, behind one mutex. `claim` adds an id
 * and returns a shared Claim, whose destructor calls `give_back` to erase the id and clear the
 * "told" flag. The constructor is private, so `create` must be used; it stores a weak self-pointer
 * that each Claim turns into an owning one.
 */
#include "action/actions_under_way.hpp"

#include <utility>

namespace corvella {

ActionsUnderWay::Claim::Claim(std::shared_ptr<ActionsUnderWay> owner, std::uint32_t shortcut_id)
    : m_owner(std::move(owner)), m_shortcut_id(shortcut_id)
{
}

ActionsUnderWay::Claim::~Claim()
{
    m_owner->give_back(m_shortcut_id);
}

std::shared_ptr<ActionsUnderWay> ActionsUnderWay::create()
{
    std::shared_ptr<ActionsUnderWay> made(new ActionsUnderWay());
    made->m_self = made;
    return made;
}

std::expected<std::shared_ptr<ActionsUnderWay::Claim>, ActionsUnderWay::Refusal>
ActionsUnderWay::claim(std::uint32_t shortcut_id)
{
    {
        const std::scoped_lock lock(m_mutex);
        if (m_shortcuts.contains(shortcut_id)) {
            return std::unexpected(Refusal::SameShortcut);
        }
        if (m_shortcuts.size() >= limit) {
            // The first refusal after filling up gives TooMany, and later ones give StillTooMany
            // until `give_back` resets the flag.
            const bool told = std::exchange(m_full_told, true);
            return std::unexpected(told ? Refusal::StillTooMany : Refusal::TooMany);
        }
        m_shortcuts.insert(shortcut_id);
    }
    return std::shared_ptr<Claim>(new Claim(m_self.lock(), shortcut_id));
}

std::size_t ActionsUnderWay::count()
{
    const std::scoped_lock lock(m_mutex);
    return m_shortcuts.size();
}

void ActionsUnderWay::give_back(std::uint32_t shortcut_id)
{
    const std::scoped_lock lock(m_mutex);
    m_shortcuts.erase(shortcut_id);
    m_full_told = false;
}

} // namespace corvella
