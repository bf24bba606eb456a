/*
 * Obtains and frees heap tables of one, two and three dimensions through a few templates, which
 * thin typed wrappers call with their own failure message. Larger shapes are built from smaller
 * ones: MakeThree calls MakeMatrix for each plane, and all blocks come from TakeBlock. When a
 * block is refused, control leaves through Refuse and does not come back. Sizes are not stored, so
 * the freeing routines must be told the dimensions used at making.
 */
#include "base/alloc.h"

#include <cstdlib>

#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

// Blocks still to be asked for until one request is made to fail; 0 means that no failure is
// planned.
int failCountdown = 0;

// Storage that cannot be had ends the run: the family's own line on standard
// output (and standard error), then "out of memory" and status 1.
[[noreturn]] void Refuse(const char* message) {
  fputs(message, stdout);
  fflush(stdout);
  fputs(message, stderr);
  // This throws, so the makers can use their pointer without a further test once Refuse has been
  // passed by.
  OutOfMemory("the storage of a working table");
}

// Takes one block; the single place where storage is obtained.
void* TakeBlock(std::size_t bytes) {
  // A count of 3 lets two blocks through and refuses the third; the count is then 0, so later
  // requests go to malloc again.
  if (failCountdown > 0 && --failCountdown == 0) return nullptr;
  return std::malloc(bytes);
}

template <typename T>
T* MakeVector(int n, const char* message) {
  // Widening n before adding 1 keeps the sum from overflowing int. A vector for n = 0 still has
  // one element.
  T* v = static_cast<T*>(TakeBlock(sizeof(T) * (static_cast<std::size_t>(n) + 1)));
  if (v == nullptr) Refuse(message);
  return v;
}

// Takes one block for the row pointers and one per row, spare included: imat(2, 3) takes 4 blocks,
// with 4 ints in each row.
template <typename T>
T** MakeMatrix(int rows, int cols, const char* message) {
  T** m = static_cast<T**>(TakeBlock(sizeof(T*) * (static_cast<std::size_t>(rows) + 1)));
  if (m == nullptr) Refuse(message);
  for (int i = 0; i <= rows; i++) {
    m[i] = static_cast<T*>(TakeBlock(sizeof(T) * (static_cast<std::size_t>(cols) + 1)));
    if (m[i] == nullptr) Refuse(message);
  }
  return m;
}

// rows must be the value given at making: a smaller one leaves rows unfreed, a larger one reads
// past the pointer table. The rows go first, since the table holds the only pointers used to reach
// them.
template <typename T>
void FreeMatrix(T** m, int rows) {
  if (m == nullptr) return;
  for (int i = rows; i >= 0; i--) std::free(m[i]);
  std::free(m);
}

// With planes 1 and rows 2 this takes 9 blocks: the plane table, then two matrices of 4 blocks
// each.
template <typename T>
T*** MakeThree(int planes, int rows, int cols, const char* message) {
  T*** a = static_cast<T***>(TakeBlock(sizeof(T**) * (static_cast<std::size_t>(planes) + 1)));
  if (a == nullptr) Refuse(message);
  for (int i = 0; i <= planes; i++) a[i] = MakeMatrix<T>(rows, cols, message);
  return a;
}

template <typename T>
void FreeThree(T*** a, int planes, int rows) {
  if (a == nullptr) return;
  for (int i = planes; i >= 0; i--) FreeMatrix(a[i], rows);
  std::free(a);
}

}  // namespace

// The count is of blocks, not tables, so it can fail in the middle of a matrix. Zero or a negative
// count cancels a planned failure.
void AllocFailAfter(int count) {
  failCountdown = count > 0 ? count : 0;
}

int* ivec(int n) {
  return MakeVector<int>(n, "Allocation error in ivec()\n");
}
double* dvec(int n) {
  return MakeVector<double>(n, "Allocation error in dvec()\n");
}
float* fvec(int n) {
  return MakeVector<float>(n, "Allocation error in fvec()\n");
}
FILE** Fvec(int n) {
  return MakeVector<FILE*>(n, "Allocation error in Fvec()\n");
}
char* cvec(int n) {
  return MakeVector<char>(n, "Allocation error in cvec()\n");
}
void freeivec(int* v) {
  std::free(v);
}
void freedvec(double* v) {
  std::free(v);
}
void freefvec(float* v) {
  std::free(v);
}
// Frees the array alone; streams still open in it are the caller's to close.
void freeFvec(FILE** v) {
  std::free(v);
}
void freecvec(char* v) {
  std::free(v);
}

int** imat(int rows, int cols) {
  return MakeMatrix<int>(rows, cols, "Allocation Failure in imat()\n");
}
double** dmat(int rows, int cols) {
  return MakeMatrix<double>(rows, cols, "Allocation Failure in dmat()\n");
}
float** fmat(int rows, int cols) {
  return MakeMatrix<float>(rows, cols, "Allocation Failure in fmat()\n");
}
char** cmat(int rows, int cols) {
  return MakeMatrix<char>(rows, cols, "Allocation Failure in cmat()\n");
}
// free() needs no block size, so the column count is ignored here and in the other matrix freers.
void freeimat(int** m, int rows, int) {
  FreeMatrix(m, rows);
}
void freedmat(double** m, int rows, int) {
  FreeMatrix(m, rows);
}
void freefmat(float** m, int rows, int) {
  FreeMatrix(m, rows);
}
void freecmat(char** m, int rows, int) {
  FreeMatrix(m, rows);
}

int*** threeimat(int planes, int rows, int cols) {
  return MakeThree<int>(planes, rows, cols, "Allocation Failure in threeimat()\n");
}
double*** threedmat(int planes, int rows, int cols) {
  return MakeThree<double>(planes, rows, cols, "Allocation Failure in threedmat()\n");
}
void freethreeimat(int*** a, int planes, int rows, int) {
  FreeThree(a, planes, rows);
}
void freethreedmat(double*** a, int planes, int rows, int) {
  FreeThree(a, planes, rows);
}

}  // namespace talwick
