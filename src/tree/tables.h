// Per-site tables of tree nodes held as single blocks.
//
// A node's likelihood tables ([site][state]) and branch matrices
// ([site][a][b]) are indexed through row pointers like the matrices of the
// allocation family, but each table is one block: a small record of its
// sizes, the row pointers, then the rows themselves, one after another.  The
// tables are made with exactly the rows and columns asked for (no spare
// element) and their entries are left uninitialised, so pages that no routine
// writes cost no memory.  They are released only with FreeRowTable and
// FreeMatrixTable, never row by row.
#pragma once

namespace talwick {

// A table of `rows` rows of `cols` doubles.  Ends the run with a message when
// no storage is left.
double** MakeRowTable(int rows, int cols);
void FreeRowTable(double** table);  // a null table is ignored
// Sizes a table was made with (0 for a null table).
int RowTableRows(const double* const* table);
int RowTableCols(const double* const* table);

// A table of `planes` matrices of `rows` x `cols` doubles.
double*** MakeMatrixTable(int planes, int rows, int cols);
void FreeMatrixTable(double*** table);
int MatrixTablePlanes(const double* const* const* table);

}  // namespace talwick
