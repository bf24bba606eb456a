// Site splits: each residue present at a selected site goes to class 1
// (state 0) or class 2 (state 1) of the site's two-state character.
//
// A split row holds 20 ints in AA_List order: 0 the residue is absent (in the
// in-tree sequences) or the site is not selected, 1 class 1, 2 class 2.  Every
// builder rewrites the rows of sites 0 to the alignment length - 1 and sets
// NumSites to the alignment length.  A site is selected when its mask entry is
// above 0.
#pragma once

namespace talwick {

// By the residue metric: a present residue whose value lies strictly below the
// site's mean (averaged over the in-tree sequences holding a residue) is class
// 1, the others class 2.  loudness above 0 shows the counts and the mean.
void GetSplit2(int** split, const double* metric, const char* const* seqs, const int* mask);
// A present residue named in the NUL-terminated classList is class 2, any
// other class 1; with an empty list every entry stays 0.
void GetSplit(int** split, const char* classList, const char* const* seqs, const int* mask);
// As GetSplit, but the 20 places of classList are searched, so an empty list
// puts every present residue in class 1.
void GeneralSplit(int** split, const char* const* seqs, const int* mask, const char* classList);
// Cysteine is class 2, every other present residue class 1.
void CysSplit(int** split, const char* const* seqs, const int* mask);
// Every site, no mask: the present residues in AA_List order alternate between
// class 1 and class 2, starting with 1.
void randsplit(int** split, const char* const* seqs);

}  // namespace talwick
