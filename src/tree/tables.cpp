#include "tree/tables.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "base/pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define TALWICK_CHECKED_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALWICK_CHECKED_POOL 1
#endif
#endif
#ifdef TALWICK_CHECKED_POOL
#include <sanitizer/asan_interface.h>
#endif

namespace talwick {

namespace {

TableSizes_* SizesOf(void* table) {
  return reinterpret_cast<TableSizes_*>(static_cast<char*>(table) - sizeof(TableSizes_));
}

// Blocks of at least this many bytes come from the shared stretches below;
// smaller ones from the heap.  In a build with the address checker the pool
// is in use as everywhere else: every part of a stretch that no live block
// holds is marked unaddressable, and a gap between blocks catches a write past
// a block's end.
constexpr std::size_t kPooledBlock = std::size_t{8} << 10;
#ifdef TALWICK_CHECKED_POOL
constexpr std::size_t kBlockGap = 64;
void MarkUnused(void* at, std::size_t bytes) {
  ASAN_POISON_MEMORY_REGION(at, bytes);
}
void MarkInUse(void* at, std::size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
}
#else
constexpr std::size_t kBlockGap = 0;
void MarkUnused(void*, std::size_t) {}
void MarkInUse(void*, std::size_t) {}
#endif
// Room of one stretch (only the pages written cost memory).
constexpr std::size_t kStretchRoom = std::size_t{32} << 20;

// The large tables of a run.  A block is cut from the end of the newest
// stretch; a released block goes on the list of free blocks of its size and is
// cleared when it is given out again (a tree whose tables are made anew takes
// back the blocks it just gave up); a stretch whose blocks are all released
// goes back to the system.  Blocks record their stretch's number plus one in
// TableSizes_::stretch, heap blocks 0.  Threads share the pool under one lock.
class TablePool_ {
 public:
  void* Take(std::size_t bytes, int* stretchNumber) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = free_.find(bytes);
    if (found != free_.end() && !found->second.empty()) {
      Block_ block = found->second.back();
      found->second.pop_back();
      MarkInUse(block.at, bytes);
      std::memset(block.at, 0, bytes);
      stretches_[block.stretch].live++;
      *stretchNumber = block.stretch;
      return block.at;
    }
    const std::size_t room = (bytes + 63) / 64 * 64 + kBlockGap;
    if (newest_ < 0 || stretches_[newest_].used + room > stretches_[newest_].size) {
      if (!AddStretch(room)) return nullptr;
    }
    Stretch_& s = stretches_[newest_];
    void* at = s.base + s.used;
    s.used += room;
    s.live++;
    *stretchNumber = newest_;
    MarkInUse(at, bytes);
    return at;
  }

  void Give(void* at, std::size_t bytes, int stretchNumber) {
    std::lock_guard<std::mutex> hold(lock_);
    Stretch_& s = stretches_[stretchNumber];
    MarkUnused(at, bytes);
    if (--s.live > 0) {
      free_[bytes].push_back(Block_{static_cast<char*>(at), stretchNumber});
      return;
    }
    // The stretch's last block: forget its free blocks and hand it back.
    for (auto& entry : free_) {
      auto& list = entry.second;
      std::size_t kept = 0;
      for (const Block_& b : list) {
        if (b.stretch != stretchNumber) list[kept++] = b;
      }
      list.resize(kept);
    }
    MarkInUse(s.base, s.size);
    GivePages(s.base, s.size);
    s = Stretch_{};
    if (newest_ == stretchNumber) newest_ = -1;
  }

 private:
  struct Stretch_ {
    char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    int live = 0;
  };
  struct Block_ {
    char* at;
    int stretch;
  };

  bool AddStretch(std::size_t room) {
    const std::size_t size = PageStretchSize(room > kStretchRoom ? room : kStretchRoom);
    void* base = TakePages(size);
    if (base == nullptr) return false;
    MarkUnused(base, size);
    int slot = 0;
    while (slot < static_cast<int>(stretches_.size()) && stretches_[slot].base != nullptr) slot++;
    if (slot == static_cast<int>(stretches_.size())) stretches_.emplace_back();
    stretches_[slot] = Stretch_{static_cast<char*>(base), size, 0, 0};
    newest_ = slot;
    return true;
  }

  std::mutex lock_;
  std::vector<Stretch_> stretches_;
  int newest_ = -1;
  std::unordered_map<std::size_t, std::vector<Block_>> free_;
};

TablePool_& Pool() {
  static TablePool_* pool = new TablePool_;  // outlives every table, even at exit
  return *pool;
}

void* TakeBlock(std::size_t bytes, int planes, int rows, int cols) {
  // Zeroed, so that an entry never computed reads 0.
  void* block = nullptr;
  int stretchNumber = -1;
  if (bytes >= kPooledBlock) {
    block = Pool().Take(bytes, &stretchNumber);
  } else {
    block = std::calloc(1, bytes);
  }
  if (block == nullptr) {
    FatalExit(kExitFailure, stderr,
           "Allocation Failure for a node table of %d x %d x %d doubles (%zu bytes)\n", planes,
           rows, cols, bytes);
  }
  auto* sizes = static_cast<TableSizes_*>(block);
  sizes->planes = planes;
  sizes->rows = rows;
  sizes->cols = cols;
  sizes->stretch = stretchNumber + 1;
  return sizes + 1;
}

void GiveBlock(void* table, std::size_t bytes) {
  TableSizes_* sizes = SizesOf(table);
  if (sizes->stretch == 0) {
    std::free(sizes);
  } else {
    Pool().Give(sizes, bytes, sizes->stretch - 1);
  }
}

std::size_t RowTableBytes(std::size_t rows, std::size_t cols) {
  return sizeof(TableSizes_) + rows * sizeof(double*) + rows * cols * sizeof(double);
}

std::size_t MatrixTableBytes(std::size_t planes, std::size_t rows, std::size_t cols) {
  return sizeof(TableSizes_) + planes * sizeof(double**) + planes * rows * sizeof(double*) +
         planes * rows * cols * sizeof(double);
}

}  // namespace

double** MakeRowTable(int rows, int cols) {
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  auto** table = static_cast<double**>(TakeBlock(
      RowTableBytes(static_cast<std::size_t>(rows), static_cast<std::size_t>(cols)), 1, rows,
      cols));
  double* data = reinterpret_cast<double*>(table + rows);
  for (int r = 0; r < rows; r++) table[r] = data + static_cast<std::size_t>(r) * cols;
  return table;
}

void FreeRowTable(double** table) {
  if (table == nullptr) return;
  const TableSizes_* sizes = TableSizesOf(table);
  GiveBlock(table, RowTableBytes(static_cast<std::size_t>(sizes->rows),
                                 static_cast<std::size_t>(sizes->cols)));
}

double*** MakeMatrixTable(int planes, int rows, int cols) {
  if (planes < 1) planes = 1;
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  const std::size_t p = static_cast<std::size_t>(planes);
  const std::size_t r = static_cast<std::size_t>(rows);
  const std::size_t c = static_cast<std::size_t>(cols);
  auto*** table =
      static_cast<double***>(TakeBlock(MatrixTableBytes(p, r, c), planes, rows, cols));
  // Each matrix keeps its row pointers and its rows together, so one site's
  // matrix lies in one stretch of memory.
  char* at = reinterpret_cast<char*>(table + p);
  for (std::size_t i = 0; i < p; i++) {
    auto** rowPointers = reinterpret_cast<double**>(at);
    double* data = reinterpret_cast<double*>(rowPointers + r);
    for (std::size_t j = 0; j < r; j++) rowPointers[j] = data + j * c;
    table[i] = rowPointers;
    at = reinterpret_cast<char*>(data + r * c);
  }
  return table;
}

void FreeMatrixTable(double*** table) {
  if (table == nullptr) return;
  const TableSizes_* sizes = TableSizesOf(table);
  GiveBlock(table, MatrixTableBytes(static_cast<std::size_t>(sizes->planes),
                                    static_cast<std::size_t>(sizes->rows),
                                    static_cast<std::size_t>(sizes->cols)));
}

}  // namespace talwick
