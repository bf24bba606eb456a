// The residue order and the lookups from a residue letter to its index.
//
// Every per-residue array uses the order of AA_List; only these twenty
// upper-case letters are residues.  Lower-case letters, 'X', 'B', 'Z', gaps and
// every other character are not.  Every lookup examines entries 0 to 19 only.
#pragma once

#include <cstdio>

namespace talwick {

extern const char AA_List[21];  // "GAVLIMFPSTCNQYWDEHKR"

// Index 0 to 19 of a residue letter, or 20 for any other character.
int frombase(int ch);
// frombase of every byte value at once, indexed by the byte as unsigned char:
// for loops over whole rows of an alignment.
const unsigned char* ResidueIndexOfByte();
// Index 0 to 19, or -1 after "Bad Residue: %c| " on standard error.
int Get_Index(int ch);
// 1 when ch equals one of the 20 places of list (places after a shorter list
// must hold NUL), else 0.
int ResInList(int ch, const char* list);
// Writes the class-1 letters of a split row, a blank, then the class-2 letters.
void printsplit(FILE* out, const int* splitRow);

}  // namespace talwick
