// Large zeroed stretches of memory straight from the system.
//
// A run's node tables add up to tens of megabytes made of blocks of some tens
// of kilobytes each.  Taken one by one from the heap, every block costs a
// clearing pass and a page fault per 4 KiB page, which is most of a
// simulation's time.  Stretches taken here come zeroed from the system,
// aligned to 2 MiB, and marked so that the system may back them with huge
// pages where it offers them; pages that are never written cost no memory.
#pragma once

#include <cstddef>

namespace talwick {

// Rounds `bytes` up to whole 2 MiB units.
std::size_t PageStretchSize(std::size_t bytes);

// A zeroed stretch of PageStretchSize(bytes) bytes aligned to 2 MiB, or null
// when the system has none left.
void* TakePages(std::size_t bytes);

// Returns a stretch from TakePages with the same `bytes`.
void GivePages(void* stretch, std::size_t bytes);

}  // namespace talwick
