// The residue metric and the class list, both read from "splitdef", and the
// residue-vector layout they share with other property files.
//
// Residue vector file: a header of 20 residue letters in any order, separated
// by spaces only (a tab or line end inside the header is read as a letter and
// reported as a bad residue), then 20 numbers separated by any white space;
// the k-th number belongs to the k-th letter and anything after the 20th is
// ignored.  A number that is missing or not a number, a file that ends inside
// its header, and a residue left without a value are refused (status 1).  A
// header letter that is no residue gets "Bad Residue: %c| " and its value is
// read and dropped; a residue named twice takes the later value.
//
// Class list file: the residue letters standing before the first '*' (or the
// end of the file) form class 2; every other character is ignored.  More than
// 20 residue letters are refused.
#pragma once

#include <cstdio>

namespace talwick {

// Fills vec (20 doubles, AA_List order) from a residue vector file; fileName
// names the file in the messages.
void Read_AA_Vec(FILE* file, double* vec, const char* fileName = "residue vector file");
// An empty line, the 20 letters ("%6c" each), the 20 values ("%6.1f" each).
void Print_AA_Vec(FILE* out, const double* vec);
// The residue metric: a new vector of 20 values read from "splitdef", echoed
// on standard error after "Residue Metric Incorporated: ".
double* GetSplitDef2();
// The class list: a new NUL-padded string of up to 20 residue letters read
// from "splitdef", echoed on standard error after "Residue Split
// Incorporated: ".
char* GetSplitDef();

}  // namespace talwick
