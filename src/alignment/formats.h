// The alignment formats read besides PIR, and how a file's format is told.
//
// The format is told by the first line of the file:
//   "# STOCKHOLM ..."   Stockholm: "name sequence" lines in blocks (a name's
//                       pieces are joined in file order), lines starting with
//                       '#' skipped, "//" ending the alignment; '.' (an insert
//                       gap) is stored as '-'.
//   "CLUSTAL ..."       Clustal: blocks of "name sequence [count]" lines, each
//                       block listing the names of the first in the same order;
//                       lines starting with a blank (the conservation marks)
//                       are skipped.
//   ">" and a ';' before the first blank   PIR (see pir.h).
//   ">" otherwise       aligned FASTA: ">name description" lines, the name
//                       being the first word; the sequence is every non-blank
//                       character of the lines up to the next '>'; a '*' may
//                       close a sequence and is dropped.
// Anything else is handed to the PIR reader, which refuses it.
//
// Every character of a sequence other than Stockholm's '.' is stored as
// written, so letters count as they do in PIR.  Each row is closed by '*'.
// The tables take as many sequences, sites and name characters as the file
// holds.  Refused, naming the file and the line: a name given twice, a line
// over 4095 characters, sequences of unequal length, and malformed lines.  In every
// format a control byte anywhere (a NUL, a byte below 0x20 other than tab, or
// DEL; a carriage return only ends a line) is refused with its line and
// column, and so is a file that starts with a UTF-8 byte-order mark.
#pragma once

#include <istream>
#include <string>

namespace talwick {

struct SeqTables_;

enum class AlignmentFormat { kPir, kFasta, kStockholm, kClustal };

// The format that a file whose first line is `firstLine` (line end removed)
// is read in.
AlignmentFormat FormatOfFirstLine(const std::string& firstLine);

// Reads one line, whatever its length, into *line, without its line end (LF,
// or CRLF).  Returns false at the end of input, nothing read.
bool ReadWholeLine(std::istream& input, std::string* line);

// When `line` (line `lineNumber` of the file, its line end removed) holds a
// control byte, writes a message naming the file, the line and the column and
// returns true.
bool RefuseControlByte(const std::string& line, const char* fileName, int lineNumber);

// When the first line of a file starts with a UTF-8 byte-order mark, writes a
// message saying so and returns true.
bool RefuseByteOrderMark(const std::string& firstLine, const char* fileName);

// Read the rest of a FASTA, Stockholm or Clustal file whose first line,
// already taken from `input`, is `firstLine`, into *tables (empty on entry),
// and set NumSeqs.  Return 0, or 1 after a message on standard error.
int ReadFasta(std::istream& input, const std::string& firstLine, SeqTables_* tables,
              const char* fileName);
int ReadStockholm(std::istream& input, SeqTables_* tables, const char* fileName);
int ReadClustal(std::istream& input, SeqTables_* tables, const char* fileName);

}  // namespace talwick
