#pragma once
// The C library gives threads memory arenas of their own, up to eight a
// core; what a thread frees stays in its arena. The program's threads (the
// network's, the engine's, a download's merge) allocate and free tens of
// megabytes each over a large download, and every arena kept its share:
// about 20 MB more at the download's peak than with two arenas shared by
// all. Call once, before any thread starts.
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace mallocarenas {

inline constexpr int kArenas = 2;

inline void Limit()
{
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, kArenas);
#endif
}

} // namespace mallocarenas
