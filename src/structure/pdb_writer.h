// Writing chains back out as a fixed-column PDB file that structure viewers
// read.  Every line holds 72 columns of content, then a tag text and a running
// line number ("%4d"), in the manner of the old identification columns 73-80;
// with a four-character tag every line has 80 columns.  The file is marked as
// made here by the remark "THIS IS A FAKE PDB FILE !!!!!".
//
// Residues are written under the three-letter names of their one-letter codes
// (Aacode), so an MSE read in comes back as MET; atom names keep the three
// characters read; TER lines carry a running counter of ATOM and TER lines.
// Serials of 10000 and above keep their columns on CONECT lines.
#pragma once

#include <cstddef>
#include <cstdio>

#include "pdb_reader.h"

namespace talwick {

// Writes nchains chains to file: header, compound, remarks (those shorter than
// 62 characters), sequence lines, the first chain's elements (sorted in place
// with output_order), atoms and TER lines, the first chain's connections, END.
// header and compound are texts of at most 62 characters; a longer one is
// written whole, without padding.
void write_pdb(FILE* file, Chain_* chains, int nchains, const char* tag, const char* header,
               const char* compound, const char* const* remarks, int nremarks);

// Order of the element lines: helices before strands, then by identifier
// (byte-wise), then by serial.  Negative when a comes first.
int output_order(const SecStruct_* a, const SecStruct_* b);

// Writes to out (room for 32) the characters printf gives for
// "%.<precision>f" of value, without padding, and returns their number: the
// exact binary value rounded to the nearest, a tie to the even last digit.
// Returns 0, writing nothing useful, for a value of 2^31 or more in size, not
// finite, or a precision outside 0 to 6 (the caller then asks printf).
std::size_t ExactFixed(double value, int precision, char* out);

}  // namespace talwick
