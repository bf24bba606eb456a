// Per-site tables of tree nodes held as single blocks.
//
// A node's likelihood tables ([site][state]) and branch matrices
// ([site][a][b]) are indexed through row pointers like the matrices of the
// allocation family, but each table is one block: a small record of its
// sizes, the row pointers, then the rows themselves, one after another.  The
// tables are made with exactly the rows and columns asked for (no spare
// element) and their entries start at 0, so an entry no routine computed
// reads 0.  Large tables come from shared stretches of memory taken from the
// system (pages that no routine writes cost no memory).  They are released
// only with FreeRowTable and FreeMatrixTable, never row by row.
#pragma once

namespace talwick {

// A table of `rows` rows of `cols` doubles.  Ends the run with a message when
// no storage is left.
double** MakeRowTable(int rows, int cols);
void FreeRowTable(double** table);  // a null table is ignored
// Sizes a table was made with (0 for a null table).
inline int RowTableRows(const double* const* table);
inline int RowTableCols(const double* const* table);

// A table of `planes` matrices of `rows` x `cols` doubles.
double*** MakeMatrixTable(int planes, int rows, int cols);
void FreeMatrixTable(double*** table);
inline int MatrixTablePlanes(const double* const* const* table);

// The sizes of a table, kept just before its outermost row pointers.  Its
// size is 16 bytes, so the pointers and the doubles after it stay aligned.
struct TableSizes_ {
  int planes;
  int rows;
  int cols;
  int stretch;  // the shared stretch holding the table, plus one; 0 for the heap
};
static_assert(sizeof(TableSizes_) == 16);

inline const TableSizes_* TableSizesOf(const void* table) {
  return reinterpret_cast<const TableSizes_*>(static_cast<const char*>(table)) - 1;
}
inline int RowTableRows(const double* const* table) {
  return table == nullptr ? 0 : TableSizesOf(table)->rows;
}
inline int RowTableCols(const double* const* table) {
  return table == nullptr ? 0 : TableSizesOf(table)->cols;
}
inline int MatrixTablePlanes(const double* const* const* table) {
  return table == nullptr ? 0 : TableSizesOf(table)->planes;
}

}  // namespace talwick
