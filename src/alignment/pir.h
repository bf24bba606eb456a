// The PIR alignment reader and the matching of sequence names to tree tips.
//
// A record is a header line ">CODE;name" (the code before ';' is ignored, the
// name runs verbatim to the line end, trailing blanks included; the carriage
// return of a CRLF line end is no part of it), a title line that is skipped, and sequence lines up to the next
// line starting with '>'.  The sequence is every non-blank character of those
// lines, stored unchanged up to and including its closing '*'; the row has no
// other terminator.  The tables take as many records, sites and name
// characters as the file holds.  Refused: a record without '*', a line over 99
// characters, two records of one name, and a record whose number of sites before its '*' differs from
// the first record's.  A line may end in LF or CRLF.  One warning line each
// tells when the file holds lower-case letters (no residues) or '.' (no gap).
#pragma once

#include <cstdio>
#include <istream>
#include <string>
#include <vector>

namespace talwick {

// An alignment as read, its tables sized to the data.  rows[i] holds sequence
// i: its sites, its '*' and whatever followed the '*' in its record; names[i]
// its name.  seqs and seqNames are row tables over them (one entry per
// sequence, then a null) for the routines that take char**.
struct SeqTables_ {
  std::vector<std::string> rows;
  std::vector<std::string> names;
  std::vector<char*> seqs;
  std::vector<char*> seqNames;
  // Points seqs and seqNames at rows and names; call after these last change.
  void Point();
  void Clear();
};

// Reads every record of `input` into *tables (emptied first), sets NumSeqs
// and gives SeqsInTree one cleared entry per sequence.  The first line tells
// the format: PIR as above, or FASTA, Stockholm or Clustal (formats.h), which
// fill the same tables.  Returns 0, or 1 after a message on standard error
// (the tables then empty, NumSeqs 0); fileName names the file in the messages.
int Read_PIR(std::istream& input, SeqTables_* tables, const char* fileName = "the sequence file");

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
