#include "tree/tables.h"

#include <cstddef>
#include <cstdlib>

#include "base/fatal.h"

namespace talwick {

namespace {

TableSizes_* SizesOf(void* table) {
  return reinterpret_cast<TableSizes_*>(static_cast<char*>(table) - sizeof(TableSizes_));
}

void* TakeBlock(std::size_t bytes, int planes, int rows, int cols) {
  // Zeroed, so that an entry never computed reads 0 (large blocks come as
  // untouched zero pages, which cost no memory until written).
  void* block = std::calloc(1, bytes);
  if (block == nullptr) {
    FatalExit(kExitFailure, stderr,
           "Allocation Failure for a node table of %d x %d x %d doubles (%zu bytes)\n", planes,
           rows, cols, bytes);
  }
  auto* sizes = static_cast<TableSizes_*>(block);
  sizes->planes = planes;
  sizes->rows = rows;
  sizes->cols = cols;
  sizes->unused = 0;
  return sizes + 1;
}

}  // namespace

double** MakeRowTable(int rows, int cols) {
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  const std::size_t pointers = static_cast<std::size_t>(rows) * sizeof(double*);
  const std::size_t bytes = sizeof(TableSizes_) + pointers +
                            static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) *
                                sizeof(double);
  auto** table = static_cast<double**>(TakeBlock(bytes, 1, rows, cols));
  double* data = reinterpret_cast<double*>(table + rows);
  for (int r = 0; r < rows; r++) table[r] = data + static_cast<std::size_t>(r) * cols;
  return table;
}

void FreeRowTable(double** table) {
  if (table != nullptr) std::free(SizesOf(table));
}

double*** MakeMatrixTable(int planes, int rows, int cols) {
  if (planes < 1) planes = 1;
  if (rows < 1) rows = 1;
  if (cols < 1) cols = 1;
  const std::size_t p = static_cast<std::size_t>(planes);
  const std::size_t r = static_cast<std::size_t>(rows);
  const std::size_t c = static_cast<std::size_t>(cols);
  const std::size_t bytes =
      sizeof(TableSizes_) + p * sizeof(double**) + p * r * sizeof(double*) + p * r * c * sizeof(double);
  auto*** table = static_cast<double***>(TakeBlock(bytes, planes, rows, cols));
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
  if (table != nullptr) std::free(SizesOf(table));
}

}  // namespace talwick
