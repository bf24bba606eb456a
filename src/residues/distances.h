// Residue distance metrics: correlations between the residue property values
// (or property differences) found at two alignment sites.
//
// A residue property is a vector of 20 values in AA_List order; its difference
// matrix holds, for residues a and b, vec[a] - vec[b].  A site's values are
// taken over all sequences 0 to NumSeqs-1 of the table, in the tree or not,
// according to the comparison mode:
//   0      one value per sequence, the vector value of its residue;
//   1      one value per ordered pair of sequences, each sequence also paired
//          with itself: the matrix entry [first][second];
//   2      the same over ordered pairs of two different sequences;
//   other  the same over ordered pairs of different sequences whose residues
//          differ.
// A sequence whose character at a site is not one of the 20 residue letters
// gives no value there, and a pair term is left out when either site holds
// such a character in either sequence.  A site is variable when some
// sequence's residue code there differs from that of sequence 1 (a character
// that is no residue has a code of its own for this test).
#pragma once

#include <cstdio>

namespace talwick {

// mat[i][j] = vec[i] - vec[j] for the 20 residues.
void Vec2Mat(double** mat, const double* vec);
// Turns the sum of squares (spread) and the sum (mean) of n values into their
// standard deviation and mean.  A spread that comes out at or below 0 is left
// as it is.  A count below 2 has no deviation: it is refused with a message
// and status 1.
void VM_Adjust(double* spread, double* mean, int n);
// The 20 x 20 matrix with the residue letters along both sides.
void Print_Dist_Mat(FILE* out, double** mat);
// Mean and standard deviation of the site's values under the mode; both 0
// when the site is not variable or gives fewer than two values.
void Site_Averages2(int site, char** seqs, double** mat, const double* vec, double* mean,
                    double* spread, int mode);
// Reads "Taylor.q" (which 4) or "Grantham.vol" (which 5) into vec and its
// difference matrix into mat.  A missing file ends the run with the "can't
// open" line; any other `which` is refused (status 1).
void getmetric(int which, double* vec, double** mat);
// Correlation of the values at the two sites under the mode, in *corr; returns
// the number of terms summed (0 and a correlation of 0 when either site does
// not vary).
int Calc_Corr3(int siteA, int siteB, char** seqs, int mode, double* corr, const double* vec);

}  // namespace talwick
