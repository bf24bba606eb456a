/*
 * Takes memory from the system in whole 2 MiB units and gives it back. With mmap the system
 * supplies the zeroes and trimming gives the alignment; elsewhere aligned_alloc and memset do the
 * same work. The mmap release works out the size again from the caller's byte count, so GivePages
 * must get the count that TakePages got.
 */
#include "base/pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define TALWICK_HAVE_MMAP 1
#endif

namespace talwick {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

std::size_t PageStretchSize(std::size_t bytes) {
  // Zero counts as one byte, so the size is never 0: 0 and 1 give 2 MiB, 2097153 gives 4 MiB.
  if (bytes == 0) bytes = 1;
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

#ifdef TALWICK_HAVE_MMAP

void* TakePages(std::size_t bytes) {
  const std::size_t size = PageStretchSize(bytes);
  // Map one unit more than asked and trim both ends to reach the alignment.
  const std::size_t mapped = size + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  // For a 2 MiB request mapped at 3 MiB, aligned is 4 MiB, and head and tail are 1 MiB each.
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t head = aligned - start;
  const std::size_t tail = mapped - head - size;
  if (head > 0) munmap(raw, head);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* stretch = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: where the system refuses, the stretch works with small pages.
  madvise(stretch, size, MADV_HUGEPAGE);
#endif
  return stretch;
}

void GivePages(void* stretch, std::size_t bytes) {
  if (stretch != nullptr) munmap(stretch, PageStretchSize(bytes));
}

#else

void* TakePages(std::size_t bytes) {
  const std::size_t size = PageStretchSize(bytes);
  void* stretch = std::aligned_alloc(kHugePage, size);
  if (stretch != nullptr) std::memset(stretch, 0, size);
  return stretch;
}

void GivePages(void* stretch, std::size_t) {
  std::free(stretch);
}

#endif

}  // namespace talwick
