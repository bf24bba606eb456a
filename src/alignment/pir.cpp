/*
 * Reads an alignment file into the tables and ties its sequences to the tips of the tree. Read_PIR
 * empties the tables and calls ReadAlignment, which looks at the first line and passes the stream
 * to ReadPirRecords or to a reader from formats.h. After success NumSeqs, SeqsInTree and the
 * pointer lists agree with the rows; after a failure they are reset. CompTreeSeqNames comes next
 * and needs NodeList filled: it links nodes to rows by name and marks those rows in SeqsInTree.
 * ReportUnmatchedNames reads these links and marks, so it has to run after it.
 */
#include "alignment/pir.h"

#include "alignment/formats.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/aalist.h"
#include "base/fatal.h"
#include "base/globals.h"
#include "tree/node.h"

namespace talwick {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads one line, whatever its length.  Returns false at the end of input
// (nothing read).
bool ReadLine(std::istream& input, std::string* line, int* lineNumber) {
  if (!ReadWholeLine(input, line)) return false;
  ++*lineNumber;
  return true;
}

}  // namespace

namespace {

// Tells the user about characters that are read as written but that a new user
// may mean otherwise: lower-case letters (no residue) and '.' (no gap).
void WarnAboutCharacters(char** seqs, int records, const char* fileName) {
  long lowerCase = 0;
  int lowerCaseRecords = 0;
  std::set<int> dotColumns;
  for (int i = 0; i < records; i++) {
    bool hasLower = false;
    // The loop has no other bound, so each row must hold a '*': ReadPirRecords refuses a row
    // without one, and Gathered::Store adds it for the other formats.
    for (int site = 0; seqs[i][site] != '*'; site++) {
      const char c = seqs[i][site];
      if (c >= 'a' && c <= 'z') {
        lowerCase++;
        hasLower = true;
      } else if (c == '.') {
        // Being a set, this counts a column once however many rows have a '.' there, while
        // lowerCase counts single characters.
        dotColumns.insert(site);
      }
    }
    if (hasLower) lowerCaseRecords++;
  }
  if (lowerCase > 0) {
    Warning(
        "'%s' holds %ld lower-case letter%s in %d sequence%s; they count as no residue "
        "(only the capitals %s are residues)\n",
        fileName, lowerCase, lowerCase == 1 ? "" : "s", lowerCaseRecords,
        lowerCaseRecords == 1 ? "" : "s", AA_List);
  }
  if (!dotColumns.empty()) {
    Warning(
        "'%s' holds '.' in %zu column%s; '.' is no gap for the masks and missing data for "
        "the likelihood (only '-' makes a column gapped)\n",
        fileName, dotColumns.size(), dotColumns.size() == 1 ? "" : "s");
  }
}

// Each turn of the outer loop takes one record: header, title line, then sequence lines up to the
// next '>'. A failure returns at once and leaves partly filled tables, which Read_PIR clears.
int ReadPirRecords(std::istream& input, bool gotFirst, const std::string& first,
                   SeqTables_* tables, const char* fileName) {
  std::unordered_map<std::string, int> firstLine;  // line of each name's header
  std::unordered_map<std::string, int> firstRecord;
  int firstSites = -1;
  int records = 0;
  int lineNumber = 0;
  std::string line;
  bool pending = true;  // the first line, read before the format was told
  while (pending || !input.eof()) {
    bool got;
    if (pending) {
      pending = false;
      got = gotFirst;
      line = first;
      // For an empty file gotFirst is false, and the refusal below then prints 0 in place of the
      // first character.
      lineNumber = got ? 1 : 0;
    } else {
      got = ReadLine(input, &line, &lineNumber);
    }
    if (got && RefuseControlByte(line, fileName, lineNumber)) return 1;
    if (!got || line.empty() || line[0] != '>') {
      fprintf(stderr, "%d\n", got && !line.empty() ? static_cast<signed char>(line[0]) : 0);
      fputs("Input is not PIR compatible.\n", stderr);
      if (records == 0) {
        ProgramLine(
            "'%s': an alignment starts with a '>' line (PIR or FASTA), '# STOCKHOLM' or "
            "'CLUSTAL'\n",
            fileName);
      }
      return 1;
    }
    const size_t semicolon = line.find(';');
    if (semicolon == std::string::npos) {
      fputs("Header in sequence is not PIR format\n", stderr);
      ProgramLine("'%s', line %d: the header has no ';'; a PIR header is '>P1;name'\n", fileName,
                  lineNumber);
      return 1;
    }
    // The name is everything after the first ';', blanks included: ">P1;ab;c" gives "ab;c". It has
    // to equal the name in the tree byte for byte, as CompTreeSeqNames uses strcmp.
    const std::string name = line.substr(semicolon + 1);
    if (firstRecord.count(name) != 0) {
      fprintf(stderr,
              "%s: '%s', line %d: record %d has the name '%s' of record %d (line %d); every "
              "sequence needs a name of its own.\n",
              ProgramName(), fileName, lineNumber, records + 1, name.c_str(), firstRecord[name],
              firstLine[name]);
      return 1;
    }
    // Records are counted from 1 here because the number is only used in messages.
    firstRecord[name] = records + 1;
    firstLine[name] = lineNumber;
    tables->names.push_back(name);

    // The title line.
    const bool gotTitle = ReadLine(input, &line, &lineNumber);
    // The title is checked for control bytes and then dropped; its text may be anything, even
    // empty.
    if (gotTitle && RefuseControlByte(line, fileName, lineNumber)) return 1;

    // Sequence lines up to the next header.  The row keeps the sites, the '*'
    // and the characters after it.
    tables->rows.emplace_back();
    // The reference holds while this record is read, since rows grows only when the next one
    // starts.
    std::string& row = tables->rows.back();
    int sites = -1;  // sites before the '*', once it has been met
    while (ReadLine(input, &line, &lineNumber)) {
      if (RefuseControlByte(line, fileName, lineNumber)) return 1;
      for (const char c : line) {
        if (IsBlank(c)) continue;
        // The first '*' fixes the count: lines "AC" and "G*" give 3 sites. What follows it goes
        // into the row but is not counted.
        if (sites < 0 && c == '*') sites = static_cast<int>(row.size());
        row += c;
      }
      // Peeking leaves the header unread for the next turn of the outer loop. At the end of input
      // it sets eofbit, so the next ReadLine returns false and the outer loop ends too.
      if (input.peek() == '>') break;
    }
    if (sites < 0) {
      fprintf(stderr, "%s: '%s': record %d ('%s') has no '*' ending its sequence.\n", ProgramName(),
              fileName, records + 1, name.c_str());
      return 1;
    }
    // Every record must have the sites of the first: a shorter one would be
    // read past its end, the extra sites of a longer one never looked at.
    if (firstSites < 0) {
      // Record 1 sets the measure: after "ACG*" with 3 sites, a record "AC*" with 2 is refused.
      firstSites = sites;
    } else if (sites != firstSites) {
      fprintf(stderr,
              "%s: '%s': record %d ('%s') has %d sites before its '*', record 1 ('%s') has %d; "
              "all records of an alignment need the same number.\n",
              ProgramName(), fileName, records + 1, name.c_str(), sites,
              tables->names[0].c_str(), firstSites);
      return 1;
    }
    records++;
  }
  // Addresses are taken only now, because the strings could move while rows and names were
  // growing.
  tables->Point();
  NumSeqs = records;
  // No row counts as in the tree until CompTreeSeqNames marks it.
  SeqsInTree.assign(static_cast<size_t>(records), 0);
  WarnAboutCharacters(tables->seqs.data(), records, fileName);
  return 0;
}

}  // namespace

namespace {
int ReadAlignment(std::istream& input, SeqTables_* tables, const char* fileName);
}  // namespace

// The lists hold addresses into rows and names, so this has to be called again after a change to
// either. Each list ends with a nullptr: three rows give four entries.
void SeqTables_::Point() {
  seqs.clear();
  seqNames.clear();
  for (std::string& row : rows) seqs.push_back(row.data());
  for (std::string& name : names) seqNames.push_back(name.data());
  seqs.push_back(nullptr);
  seqNames.push_back(nullptr);
}

// Calling Point on the emptied vectors drops the old addresses and leaves each list with just its
// nullptr.
void SeqTables_::Clear() {
  rows.clear();
  names.clear();
  Point();
}

int Read_PIR(std::istream& input, SeqTables_* tables, const char* fileName) {
  tables->Clear();
  NumSeqs = 0;
  SeqsInTree.clear();
  // Storage that runs out while the alignment is read names the file.
  const ReadingScope_ scope("the alignment", fileName);
  // Starts as a failure, so that an exception caught below cannot be taken for a finished read.
  int result = 1;
  try {
    result = ReadAlignment(input, tables, fileName);
  } catch (const std::bad_alloc&) {
    // Releases the rows read so far before the shortage is reported.
    tables->Clear();
    ReadingScope_::OutOfMemoryWhileReading();
  }
  if (result != 0) {
    tables->Clear();
    NumSeqs = 0;
    SeqsInTree.clear();
  }
  return result;
}

namespace {

int ReadAlignment(std::istream& input, SeqTables_* tables, const char* fileName) {
  if (!input.good()) {
    fputs("Error:no input.\n", stderr);
    // The stream does not say why it failed, so the file is opened once more to get the reason
    // from errno, which is saved before a later call can change it.
    FILE* probe = fopen(fileName, "r");
    const int error = probe == nullptr ? errno : 0;
    if (probe != nullptr) fclose(probe);
    ProgramLine("cannot open '%s': %s\n", fileName,
                error != 0 ? strerror(error) : "the file cannot be read");
    return 1;
  }
  // The first line tells the format.
  std::string line;
  const bool gotFirst = ReadWholeLine(input, &line);
  if (gotFirst && RefuseByteOrderMark(line, fileName)) return 1;
  // LineSource starts after the first line, so for FASTA, Stockholm and Clustal this is the only
  // control byte check that line gets.
  if (gotFirst && RefuseControlByte(line, fileName, 1)) return 1;
  const AlignmentFormat format = gotFirst ? FormatOfFirstLine(line) : AlignmentFormat::kPir;
  int result;
  switch (format) {
    case AlignmentFormat::kFasta:
      result = ReadFasta(input, line, tables, fileName);
      break;
    case AlignmentFormat::kStockholm:
      result = ReadStockholm(input, tables, fileName);
      break;
    case AlignmentFormat::kClustal:
      result = ReadClustal(input, tables, fileName);
      break;
    case AlignmentFormat::kPir:
    default:
      // Returns directly because ReadPirRecords sets SeqsInTree and gives the warnings itself; for
      // the other readers the lines after the switch do that.
      return ReadPirRecords(input, gotFirst, line, tables, fileName);
  }
  if (result != 0) return result;
  SeqsInTree.assign(static_cast<size_t>(NumSeqs), 0);
  WarnAboutCharacters(tables->seqs.data(), NumSeqs, fileName);
  return 0;
}

}  // namespace

// Links each named node to the sequence of exactly the same name, case included. Nodes and
// sequences left without a partner are no error here; ReportUnmatchedNames lists them.
void CompTreeSeqNames(FILE* out, char** seqs, char** seqNames, int count) {
  // The vector is only made longer if needed; marks already set are kept.
  if (SeqsInTree.size() < static_cast<size_t>(count)) SeqsInTree.resize(static_cast<size_t>(count), 0);
  int matches = 0;
  for (TreeNode_* node = NodeList; node != nullptr; node = node->next) {
    // Clearing the link first removes one from an earlier call and leaves nullptr on a node
    // without a match, which ReportUnmatchedNames relies on.
    node->seq = nullptr;
    if (node->name[0] == '\0') continue;
    for (int i = 0; i < count; i++) {
      if (strcmp(node->name, seqNames[i]) != 0) continue;
      matches++;
      if (loudness > 2)
        fprintf(out, "c: %d, Seq: %s, Tree: %s\n", matches, seqNames[i], node->name);
      // The node shares the row's characters, so the tables must not be cleared or refilled while
      // the tree still uses them.
      node->seq = seqs[i];
      SeqsInTree[i] = 1;
      // The first match is enough, since the readers refuse a name given twice.
      break;
    }
  }
}

}  // namespace talwick

namespace talwick {

namespace {

// "'A', 'B', 'C'" for at most the first 20 names, then "and N more".
std::string NameList(const std::vector<const char*>& names) {
  constexpr size_t kShown = 20;
  std::string list;
  for (size_t k = 0; k < names.size() && k < kShown; k++) {
    if (k > 0) list += ", ";
    list += '\'';
    list += names[k];
    list += '\'';
  }
  // With 23 names the list shows 20 and ends in " and 3 more".
  if (names.size() > kShown) list += " and " + std::to_string(names.size() - kShown) + " more";
  return list;
}

}  // namespace

void ReportUnmatchedNames(char** seqNames, int count) {
  // Holds pointers to the nodes' own names, not copies, which is enough as the list is used up
  // before the function returns.
  std::vector<const char*> tips;
  for (const TreeNode_* node = NodeList; node != nullptr; node = node->next) {
    // Nodes without a name are passed over, as in CompTreeSeqNames, so they are not reported as
    // missing a sequence.
    if (node->name[0] != '\0' && node->seq == nullptr) tips.push_back(node->name);
  }
  std::vector<const char*> sequences;
  for (int i = 0; i < count; i++) {
    if (!InTreeRow(i)) sequences.push_back(seqNames[i]);
  }
  if (!tips.empty()) {
    Warning("%zu tree tip%s no sequence and %s left out: %s\n", tips.size(),
            tips.size() == 1 ? " has" : "s have", tips.size() == 1 ? "is" : "are",
            NameList(tips).c_str());
  }
  if (!sequences.empty()) {
    Warning("%zu sequence%s no tree tip and %s left out: %s\n", sequences.size(),
            sequences.size() == 1 ? " has" : "s have", sequences.size() == 1 ? "is" : "are",
            NameList(sequences).c_str());
  }
}

}  // namespace talwick
