// The 20-residue Dayhoff substitution model, stored as its eigen-decomposition
// in four files of the working folder.
#pragma once

namespace talwick {

// Reads the Dayhoff model from the working folder: residue frequencies from
// "reveqps.day" and eigenvalues from "evalfl.day" (each as 20 pairs of a
// residue letter and a number, in any residue order; eigenvalues are stored as
// their natural logarithms), eigenvectors from "evecfl.day" and inverse
// eigenvectors from "ievecfl.day" (each a header of 20 residue letters
// separated by spaces, then 20 rows of 20 numbers; entry (r, c) of the file
// goes to the residues of header entries r and c, so the tables end in AA_List
// order).  dayEvec and dayIevec are 20 x 20 row matrices, dayEval has 20
// entries, dayFreqs 21 (entry 20 is set to 1).
//
// A file that cannot be opened gives "can't open" on standard output before
// anything is read; a file that ends early or holds something other than what
// was expected (a number, a residue letter, a header entry that is not a
// residue letter or repeats one) gives a message naming the file and the
// expected entry on standard error.  Both end with exit status 1.
void Get_Dayhoff(double** dayEvec, double** dayIevec, double* dayEval, double* dayFreqs);

}  // namespace talwick
