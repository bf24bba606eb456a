/*
 * Tells from the first line which format an alignment file is in, and reads FASTA, Stockholm and
 * Clustal into the shared tables. A reader pulls lines through LineSource, which numbers them and
 * refuses control bytes, and hands names and characters to Gathered, which keeps one growing row
 * per sequence. Once the input has ended without a refusal, Gathered::Store checks that the rows
 * are equally long, closes them with '*', moves them into the tables and sets NumSeqs. A refusal
 * prints its message where it is found, so callers only pass the failure on. The readers expect
 * the first line to have been taken from the stream already.
 */
#include "alignment/formats.h"

#include "alignment/pir.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "base/globals.h"

namespace talwick {

namespace {

// The characters are compared directly, so the answer depends on no locale and a negative char
// does no harm. In lines that passed RefuseControlByte only the space and the tab can still occur.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A text shorter than the prefix compares unequal, so an empty line needs no length test first.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The words of a line, split at blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) at++;
    const size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) at++;
    // Blanks at the end of the line leave start equal to at, and no empty word is stored: "ab cd "
    // gives "ab" and "cd", then a last turn with both at 6.
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

bool IsBlankLine(const std::string& line) {
  for (const char c : line) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Reads the lines of one file, whatever their length, counting them.
class LineSource {
 public:
  LineSource(std::istream& input, const char* fileName, int firstLineNumber)
      : input_(input), fileName_(fileName), lineNumber_(firstLineNumber) {}

  // The next line, or false at the end of input or after refusing a line
  // (then *failed is set).
  bool Next(std::string* line, bool* failed) {
    *failed = false;
    if (!ReadWholeLine(input_, line)) return false;
    lineNumber_++;
    // The end of input and a refused line both return false, and only *failed tells them apart. A
    // reader has to test it after its loop, or a file with a bad line would pass as complete up to
    // that line.
    if (RefuseControlByte(*line, fileName_, lineNumber_)) {
      *failed = true;
      return false;
    }
    return true;
  }
  int LineNumber() const { return lineNumber_; }

 private:
  std::istream& input_;
  const char* fileName_;
  int lineNumber_;
};

// The sequences being gathered, by name in order of first appearance, with
// the checks against the tables' limits.
class Gathered {
 public:
  explicit Gathered(const char* fileName) : fileName_(fileName) {}

  // Starts a sequence named `name`, named on `line`.  Returns its index, or -1
  // after a message.
  int Start(const std::string& name, int line) {
    // Messages number records from 1 while indexes run from 0: with two names stored, the next is
    // record 3 and gets index 2.
    const int record = static_cast<int>(names_.size()) + 1;
    const auto known = index_.find(name);
    if (known != index_.end()) {
      fprintf(stderr,
              "%s: '%s', line %d: record %d has the name '%s' of record %d (line %d); every "
              "sequence needs a name of its own.\n",
              ProgramName(), fileName_, line, record, name.c_str(), known->second + 1,
              lines_[known->second]);
      return -1;
    }
    // names_, lines_ and rows_ grow together, so one index serves all three, and index_ maps a
    // name to it.
    index_.emplace(name, static_cast<int>(names_.size()));
    names_.push_back(name);
    lines_.push_back(line);
    rows_.emplace_back();
    return static_cast<int>(names_.size()) - 1;
  }

  // The index of the sequence named `name`, or -1.
  int Find(const std::string& name) const {
    const auto known = index_.find(name);
    return known == index_.end() ? -1 : known->second;
  }

  // Adds the non-blank characters of `text` read on `line` to sequence k;
  // '.' is stored as `dot`.  A '*' is refused: it ends a row.  Returns false
  // after a message.
  bool Append(int k, const std::string& text, int line, char dot = '.') {
    std::string& row = rows_[k];
    for (const char c : text) {
      if (IsBlank(c)) continue;
      if (c == '*') {
        fprintf(stderr,
                "%s: '%s', line %d: record %d ('%s') holds a '*', which is no alignment "
                "character.\n",
                ProgramName(), fileName_, line, k + 1, names_[k].c_str());
        return false;
      }
      // ReadStockholm passes '-' as dot; the other readers keep the default, so their '.' stays as
      // written and is no gap to the masks.
      row += c == '.' ? dot : c;
    }
    return true;
  }

  int Count() const { return static_cast<int>(names_.size()); }
  const std::string& Name(int k) const { return names_[k]; }

  // Checks that every sequence has the sites of the first and stores them,
  // each row closed by '*'.  Returns 0, or 1 after a message.
  int Store(SeqTables_* tables, const char* formatName) {
    // This test has to come first, as the length check below reads rows_[0].
    if (names_.empty()) {
      fprintf(stderr, "%s: '%s': the %s alignment holds no sequence.\n", ProgramName(), fileName_,
              formatName);
      return 1;
    }
    // Lengths are compared before the '*' is added, so the figures in the message are numbers of
    // sites.
    for (size_t k = 1; k < rows_.size(); k++) {
      if (rows_[k].size() == rows_[0].size()) continue;
      fprintf(stderr,
              "%s: '%s': record %zu ('%s') has %zu sites, record 1 ('%s') has %zu; all records of "
              "an alignment need the same number.\n",
              ProgramName(), fileName_, k + 1, names_[k].c_str(), rows_[k].size(),
              names_[0].c_str(), rows_[0].size());
      return 1;
    }
    for (std::string& row : rows_) row += '*';
    // The strings are moved, not copied, so this object is spent after Store. Point has to follow
    // both moves because it records the addresses of the characters in the tables' own strings.
    tables->rows = std::move(rows_);
    tables->names = std::move(names_);
    tables->Point();
    NumSeqs = static_cast<int>(tables->rows.size());
    return 0;
  }

 private:
  const char* fileName_;
  std::vector<std::string> names_;
  std::vector<int> lines_;  // the line that first names each sequence
  std::vector<std::string> rows_;
  std::unordered_map<std::string, int> index_;
};

}  // namespace

AlignmentFormat FormatOfFirstLine(const std::string& firstLine) {
  if (StartsWith(firstLine, "# STOCKHOLM")) return AlignmentFormat::kStockholm;
  if (StartsWith(firstLine, "CLUSTAL")) return AlignmentFormat::kClustal;
  // An empty or unknown first line goes to the PIR reader as well, whose refusal lists the starts
  // that are accepted.
  if (firstLine.empty() || firstLine[0] != '>') return AlignmentFormat::kPir;
  // The ';' has to stand in the first word: ">P1;name" meets it before a blank and is PIR, while
  // ">seq1 a;b" meets the blank first and is FASTA.
  for (const char c : firstLine) {
    if (c == ';') return AlignmentFormat::kPir;
    if (IsBlank(c)) break;
  }
  return AlignmentFormat::kFasta;
}

bool RefuseControlByte(const std::string& line, const char* fileName, int lineNumber) {
  for (size_t at = 0; at < line.size(); at++) {
    // Where char is signed, a byte from 0x80 up would be negative and look like a control byte.
    // The cast lets such bytes, UTF-8 text for example, pass.
    const auto c = static_cast<unsigned char>(line[at]);
    if ((c >= 0x20 || c == '\t') && c != 0x7F) continue;
    // The column counts bytes from 1, a tab being one: in "AC" followed by a NUL the message says
    // column 3.
    fprintf(stderr,
            "%s: '%s', line %d, column %zu: %s; an alignment holds printable text, blanks, tabs "
            "and line ends only.\n",
            ProgramName(), fileName, lineNumber, at + 1, ControlByteName(c).c_str());
    return true;
  }
  return false;
}

bool RefuseByteOrderMark(const std::string& firstLine, const char* fileName) {
  // If the mark were let through, FormatOfFirstLine would see its three bytes in front of '>' or
  // "CLUSTAL" and hand the file to the PIR reader, whose message would not name the real cause.
  if (!StartsWith(firstLine, "\xEF\xBB\xBF")) return false;
  fprintf(stderr,
          "%s: '%s' starts with a UTF-8 byte-order mark; save the file without it (as plain "
          "text or UTF-8 without BOM).\n",
          ProgramName(), fileName);
  return true;
}

// Takes bytes straight from the stream buffer and so has to set the stream's state itself, which
// callers test with good() and eof(). An empty line gives an empty string too, so only the return
// value tells it from the end of input.
bool ReadWholeLine(std::istream& input, std::string* line) {
  line->clear();
  std::streambuf* buffer = input.rdbuf();
  if (!input.good() || buffer == nullptr) {
    input.setstate(std::ios::failbit);
    return false;
  }
  // True once a byte has been taken, even a lone line end. Input "ab" without a line end returns
  // "ab" and sets eofbit; the next call then finds the stream not good and returns false.
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // As getline: the end of input after some characters ends the line.
      input.setstate(any ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
      if (!any) return false;
      break;
    }
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  // Just one carriage return is dropped, the one of a CRLF. Another one in the line stays and is
  // what RefuseControlByte then reports.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// The loop handles firstLine before it reads anything. FormatOfFirstLine chooses this reader only
// for a line starting with '>', so current is a valid index by the time a sequence character is
// met.
int ReadFasta(std::istream& input, const std::string& firstLine, SeqTables_* tables,
              const char* fileName) {
  LineSource lines(input, fileName, 1);
  Gathered gathered(fileName);
  std::string line = firstLine;
  int current = -1;
  bool ended = false;  // a '*' closed the current sequence
  int endLine = 0;
  bool failed = false;
  do {
    const int lineNumber = lines.LineNumber();
    if (!line.empty() && line[0] == '>') {
      const std::vector<std::string> words = Words(line.substr(1));
      if (words.empty()) {
        fprintf(stderr, "%s: '%s', line %d: the '>' line names no sequence.\n", ProgramName(),
                fileName, lineNumber);
        return 1;
      }
      current = gathered.Start(words[0], lineNumber);
      if (current < 0) return 1;
      ended = false;
      // In a do-while loop this goes to the condition, which reads the next line.
      continue;
    }
    for (size_t at = 0; at < line.size(); at++) {
      const char c = line[at];
      if (IsBlank(c)) continue;
      // Tested before the '*' below, so a second '*' is refused too. "AC*" followed by a line "GT"
      // stops here, while blanks and blank lines after the '*' pass.
      if (ended) {
        fprintf(stderr,
                "%s: '%s', line %d: record %d ('%s') goes on after the '*' of line %d; a '*' may "
                "only close a sequence.\n",
                ProgramName(), fileName, lineNumber, current + 1, gathered.Name(current).c_str(),
                endLine);
        return 1;
      }
      if (c == '*') {
        ended = true;
        endLine = lineNumber;
        continue;
      }
      // Characters are handed over one at a time because a '*' has to be caught above; Append
      // would refuse it.
      if (!gathered.Append(current, std::string(1, c), lineNumber)) return 1;
    }
  } while (lines.Next(&line, &failed));
  if (failed) return 1;
  return gathered.Store(tables, "FASTA");
}

int ReadStockholm(std::istream& input, SeqTables_* tables, const char* fileName) {
  LineSource lines(input, fileName, 1);
  Gathered gathered(fileName);
  std::string line;
  bool failed = false;
  // Serves as a flag as well as a number for the message: lines read here are numbered from 2, so
  // 0 means that no '//' has been met.
  int endLine = 0;
  while (lines.Next(&line, &failed)) {
    const int lineNumber = lines.LineNumber();
    // After the '//' only blank lines pass and even a '#' line is refused, so the rows of a second
    // alignment cannot be joined to those of the first.
    if (endLine > 0) {
      if (IsBlankLine(line)) continue;
      fprintf(stderr,
              "%s: '%s', line %d: text after the '//' of line %d that ends the alignment; a file "
              "holds one alignment.\n",
              ProgramName(), fileName, lineNumber, endLine);
      return 1;
    }
    // Past this test the line has at least one word, so words[0] below exists.
    if (IsBlankLine(line) || line[0] == '#') continue;
    if (StartsWith(line, "//")) {
      endLine = lineNumber;
      continue;
    }
    const std::vector<std::string> words = Words(line);
    if (words.size() < 2) {
      fprintf(stderr, "%s: '%s', line %d: '%s' stands without a sequence after it.\n",
              ProgramName(), fileName, lineNumber, words[0].c_str());
      return 1;
    }
    // A name comes back in each block of a wrapped alignment, so it is looked up before Start,
    // which refuses repeats. "a AC.G" and later "a TT" build the row "AC-GTT".
    int k = gathered.Find(words[0]);
    if (k < 0) k = gathered.Start(words[0], lineNumber);
    if (k < 0) return 1;
    for (size_t w = 1; w < words.size(); w++) {
      if (!gathered.Append(k, words[w], lineNumber, '-')) return 1;
    }
  }
  if (failed) return 1;
  if (endLine == 0) {
    fprintf(stderr,
            "%s: '%s': the Stockholm alignment has no '//' line closing it; the file may be cut "
            "short.\n",
            ProgramName(), fileName);
    return 1;
  }
  return gathered.Store(tables, "Stockholm");
}

// A name's place in its block is also its index. The first block fixes the order through Start,
// and later blocks are checked against it, with inBlock as the index expected next.
int ReadClustal(std::istream& input, SeqTables_* tables, const char* fileName) {
  LineSource lines(input, fileName, 1);
  Gathered gathered(fileName);
  std::string line;
  bool failed = false;
  bool firstBlock = true;
  int inBlock = 0;      // names read in the block under way
  int blockStart = 0;   // its first line
  // Ends the block under way; a later block must list every name.
  const auto endBlock = [&]() {
    // Runs of blank lines, and those before the first name, change nothing. Without this test a
    // blank line under the heading would end the first block before it had begun.
    if (inBlock == 0) return true;
    // With three names known, a later block of two is refused here. One name too many is caught
    // earlier, when its line is read.
    if (!firstBlock && inBlock != gathered.Count()) {
      fprintf(stderr,
              "%s: '%s', line %d: the block starting here lists %d of the %d names of the first "
              "block; every block lists them all.\n",
              ProgramName(), fileName, blockStart, inBlock, gathered.Count());
      return false;
    }
    firstBlock = false;
    inBlock = 0;
    return true;
  };
  while (lines.Next(&line, &failed)) {
    const int lineNumber = lines.LineNumber();
    // A blank line ends a block; so does the line of conservation marks, which
    // starts with a blank.
    if (line.empty() || IsBlank(line[0])) {
      if (!endBlock()) return 1;
      continue;
    }
    const std::vector<std::string> words = Words(line);
    if (words.size() < 2) {
      fprintf(stderr, "%s: '%s', line %d: '%s' stands without a sequence after it.\n",
              ProgramName(), fileName, lineNumber, words[0].c_str());
      return 1;
    }
    // A third word has to be all digits: "a ACGT 4" is accepted, while "a AC GT", a sequence split
    // by a blank, is refused. The number is not compared with the sequence.
    if (words.size() > 3 || (words.size() == 3 && words[2].find_first_not_of("0123456789") !=
                                                       std::string::npos)) {
      fprintf(stderr,
              "%s: '%s', line %d: expected a name, its sequence and at most a residue count.\n",
              ProgramName(), fileName, lineNumber);
      return 1;
    }
    if (inBlock == 0) blockStart = lineNumber;
    int k;
    if (firstBlock) {
      k = gathered.Start(words[0], lineNumber);
      if (k < 0) return 1;
    } else {
      // The first half also guards the call of Name: once inBlock equals Count() there is no name
      // left to compare with.
      if (inBlock >= gathered.Count() || words[0] != gathered.Name(inBlock)) {
        if (inBlock >= gathered.Count()) {
          fprintf(stderr,
                  "%s: '%s', line %d: '%s' stands after the %d names of the first block; every "
                  "block lists the names of the first block in the same order.\n",
                  ProgramName(), fileName, lineNumber, words[0].c_str(), gathered.Count());
        } else {
          fprintf(stderr,
                  "%s: '%s', line %d: '%s' stands where the block lists '%s'; every block lists "
                  "the names of the first block in the same order.\n",
                  ProgramName(), fileName, lineNumber, words[0].c_str(),
                  gathered.Name(inBlock).c_str());
        }
        return 1;
      }
      k = inBlock;
    }
    inBlock++;
    if (!gathered.Append(k, words[1], lineNumber)) return 1;
  }
  // The last block may end with the file instead of a blank line, so it is ended here. Testing
  // failed first keeps a refused line from drawing a second message about an incomplete block.
  if (failed || !endBlock()) return 1;
  return gathered.Store(tables, "Clustal");
}

}  // namespace talwick
