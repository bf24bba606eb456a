// Writers of masks and alignments, all in PIR form with the type code "P1":
// a header ">P1;" and the name, the name again as the title line, the
// record's characters, then "*".
//
// A mask entry above 0 selects a site, 0 leaves it out, and a negative entry
// ends the mask; a mask whose first entry is negative stands for every site.
// Sites at or after a mask's terminator are never selected; every mask has one.
#pragma once

#include <cstdio>

namespace talwick {

// One record named title whose characters are the mask entries ("%d" each),
// up to the terminator.
void PrintiMask(FILE* out, const int* mask, const char* title);
// Three records "hundreds", "tens" and "ones": read column by column they
// spell the number of every selected site.
void PrintiMask2(FILE* out, const int* mask);
// Refuses (ends the run with a message naming fileName, the sequence and the
// width) an in-tree sequence whose name is longer than the kSeqNameLen
// characters that a name of the written alignment holds; a name is never cut.
void RequireWritableNames(const char* const* seqNames, const char* fileName);
// One record per in-tree sequence in input order, sites 0 to NumSites - 1 that
// the mask selects; a line break follows every site whose number + 1 is a
// multiple of 60.  Refuses a name as RequireWritableNames does before it
// writes anything.
void PrintAlign(FILE* out, const char* const* seqs, const char* const* seqNames, const int* mask);
// One record per named node of the registry that has a sequence, in registry
// order, with no line breaks within the sequence.
void PrintTreeSeqs(FILE* out, const int* mask);
// One record per selected site, named "Site_<number>", holding the site's
// character in every in-tree sequence in input order.
void PrintInvertAlign(FILE* out, const char* const* seqs, const int* mask);

// The in-tree sequences in FASTA form: ">name", then the first NumSites
// letters of the row in lines of 60.
void WriteFasta(FILE* out, char** seqs, char** seqNames);

}  // namespace talwick
