// Site masks: which alignment columns a later stage works on.
//
// A mask is an int per site: above 0 selects the site, 0 leaves it out, and -1
// after the last site ends the mask where a builder writes a terminator.  Every
// question about a site looks only at the sequences of the tree (SeqsInTree)
// among sequences 0 to NumSeqs - 1, and every loop over sites runs from site 0
// to the first '*' of sequence row 0.
#pragma once

#include <cstdint>
#include <vector>

namespace talwick {

// Number of sites: the characters before the first '*' of row 0 (or before
// its end, for a row without '*').
int AlignmentLength(const char* const* seqs);

// 1 when an in-tree sequence holds AA_List[r] at the site, else 0.
int res_at_site(const char* const* seqs, int site, int r);
// counts[r] = the number of in-tree sequences holding AA_List[r] at the site.
void numres_at_site(const char* const* seqs, int site, int* counts);
// For sites 0 to length - 1 at once (one pass over the sequences): bit r of
// entry i is res_at_site(seqs, i, r).
std::vector<std::uint32_t> ResiduesPresent(const char* const* seqs, int length);
// For sites 0 to length - 1 at once: entry i * 20 + r is numres_at_site's
// counts[r] at site i.
std::vector<int> ResidueCounts(const char* const* seqs, int length);
// 0 when an in-tree sequence holds '-' or 'X' at the site, else 1.
int no_gap_site(const char* const* seqs, int site);

// Residue-count mask.  maxRes 0 marks every site (except a row-0 gap with
// nothing else present), 1 the invariant sites (gaps allowed); any other value
// marks with their count the gap-free sites holding 2 to maxRes distinct
// characters.  Every character but '-' and the closing '*' counts.  Writes
// one entry per site and the terminator.
void NumResMask(int* mask, const char* const* seqs, int maxRes,
                const char* fileName = "the sequence file");
// As NumResMask, but a gap-free site with a single character is marked 1.
void nogapMask(int* mask, const char* const* seqs, int maxRes,
               const char* fileName = "the sequence file");

// The mask in use: gap-free sites whose residues carry at least two different
// metric values.  The kept sites are listed on standard error.  Returns a new
// mask (one entry per site and the terminator), also stored through maskOut.
int* GetMask2(int** maskOut, const double* metric, const char* const* seqs);
// Gap-free sites holding at least one residue of classList and one outside it.
// Returns a new mask (one entry per site and the terminator), also stored
// through maskOut.
int* GetMask(int** maskOut, const char* classList, const char* const* seqs);
// Sites where cysteine is present (one entry per site and the terminator);
// they are listed on standard error.
void CysMask(int* mask, const char* const* seqs);

// One line on standard error after the mask in use is made: how many columns it
// keeps and, for the others, why (the first reason that holds, in this order):
// "<program>: kept K of M columns: G with a gap, X with an 'X', N with a letter
// that is no residue, C constant in the property".
void ReportKeptColumns(const int* mask, const char* const* seqs);

}  // namespace talwick
