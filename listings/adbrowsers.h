#pragma once
// The four advertisement browsers, seen from outside: the download asks the
// open ones to re-read their lists when a feed is done. A browser registers
// its refresh while it is open.
#include <functional>

namespace adbrowsers {

enum class Feed { Private, NoCommission, DailyRent, Demand };

// A browser sets its refresh when it opens and clears it (empty function)
// when it closes.
void setRefresher(Feed feed, std::function<void()> refresh);
// Re-reads the browser of that feed when it is open; true when one was.
bool refresh(Feed feed);
bool isOpen(Feed feed);

} // namespace adbrowsers
