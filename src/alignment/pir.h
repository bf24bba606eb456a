// The PIR alignment reader and the matching of sequence names to tree tips.
//
// A record is a header line ">CODE;name" (the code before ';' is ignored, the
// name runs verbatim to the line end, trailing blanks included; the carriage
// return of a CRLF line end is no part of it), a title line that is skipped, and sequence lines up to the next
// line starting with '>'.  The sequence is every non-blank character of those
// lines, stored unchanged up to and including its closing '*'; the row has no
// other terminator.  Input beyond the tables is refused, never cut: more than
// 300 records, a name over 30 characters, more than 1000 sites before the '*',
// a record without '*', a line over 99 characters.  Also refused: two records
// of one name, and a record whose number of sites before its '*' differs from
// the first record's.  A line may end in LF or CRLF.  One warning line each
// tells when the file holds lower-case letters (no residues) or '.' (no gap).
#pragma once

#include <cstdio>
#include <istream>

namespace talwick {

// Reads every record of `input` into seqs and seqNames and sets NumSeqs.
// The first line tells the format: PIR as above, or FASTA, Stockholm or
// Clustal (formats.h), which fill the same tables.  Returns 0, or 1 after a
// message on standard error; fileName names the file in the messages.
int Read_PIR(std::istream& input, char** seqs, char** seqNames,
             const char* fileName = "the sequence file");

// Gives every named tree node whose name equals one of the first `count`
// sequence names (the first such) that sequence's row, and marks the sequence
// in SeqsInTree; other nodes get no sequence.  At loudness 3 and above each
// match is reported on `out`.
void CompTreeSeqNames(FILE* out, char** seqs, char** seqNames, int count);

// After CompTreeSeqNames: one warning line on standard error naming the tree
// tips without a sequence, and one naming the first `count` sequences without
// a tip (the first 20 names of each, then how many more).
void ReportUnmatchedNames(char** seqNames, int count);

}  // namespace talwick
