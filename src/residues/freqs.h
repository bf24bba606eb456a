// Residue and class frequencies of each site.
//
// The counted sequences at a site are the in-tree sequences whose character
// there is not punctuation (the 32 ASCII marks of the C locale): '-' and '.'
// gaps are not counted, while 'X', 'B', lower-case letters and digits are
// counted but belong to no residue.  The class frequencies of a site where
// both classes occur are normalised to add up to 1.
#pragma once

namespace talwick {

// freqs[i][r]: the share of the counted sequences holding residue r at site i
// (AA_List order), for every site of the alignment; 0 where nothing counts.
void GetFreqs(double** freqs, const char* const* seqs);
// classFreqs[i][0] and [1]: the summed residue frequencies of class 1 and of
// class 2 of the split, normalised when both are above 0.
void GetSFreqs(const char* const* seqs, const double* const* freqs, double** classFreqs,
               const int* const* split);

}  // namespace talwick
