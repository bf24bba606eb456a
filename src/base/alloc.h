// The allocation family: vectors, matrices and three-dimensional arrays.
//
// Every maker gives one spare element in every dimension, so an array made for
// n elements has valid indices 0 to n.  A matrix is a table of row pointers with
// each row a block of its own (a caller may exchange a row for another block of
// the same length); a three-dimensional array is a table of such tables.
// Elements are left uninitialised.  When a block cannot be had the maker writes
// its message ("Allocation error in dvec()" and the like) to standard output and
// standard error and ends the run with "<program>: out of memory" and status 1,
// so no routine ever goes on with a missing table.
#pragma once

#include <cstdio>

namespace talwick {

int* ivec(int n);
double* dvec(int n);
float* fvec(int n);
FILE** Fvec(int n);
char* cvec(int n);
void freeivec(int* v);
void freedvec(double* v);
void freefvec(float* v);
void freeFvec(FILE** v);
void freecvec(char* v);

int** imat(int rows, int cols);
double** dmat(int rows, int cols);
float** fmat(int rows, int cols);
char** cmat(int rows, int cols);
void freeimat(int** m, int rows, int cols);
void freedmat(double** m, int rows, int cols);
void freefmat(float** m, int rows, int cols);
void freecmat(char** m, int rows, int cols);

int*** threeimat(int planes, int rows, int cols);
double*** threedmat(int planes, int rows, int cols);
void freethreeimat(int*** a, int planes, int rows, int cols);
void freethreedmat(double*** a, int planes, int rows, int cols);

}  // namespace talwick
