/*
 * Keeps one refresh callback per feed in a function-local static array indexed by the enum's
 * value; an empty function in a slot means that browser is closed.
 */
#include "listings/adbrowsers.h"

#include <array>

namespace adbrowsers {
namespace {
std::array<std::function<void()>, 4> &slots()
{
    static std::array<std::function<void()>, 4> s;
    return s;
}
} // namespace

void setRefresher(Feed feed, std::function<void()> refresh)
{
    slots()[size_t(feed)] = std::move(refresh);
}

bool refresh(Feed feed)
{
    auto &f = slots()[size_t(feed)];
    if (!f)
        return false;
    f();
    return true;
}

bool isOpen(Feed feed)
{
    return bool(slots()[size_t(feed)]);
}

} // namespace adbrowsers
