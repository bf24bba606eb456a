// The PIR reader and the matching of its names to tree tips: the form it
// takes, the limits it refuses, and the runs that end at a bad alignment.
#include "alignment/pir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/alloc.h"
#include "base/globals.h"
#include "support/run_program.h"
#include "tree/tree_fixture.h"
#include "support/reset.h"

using namespace talwick;

namespace {

// Feeds alignment text held in strings to Read_PIR and compares the return value, the exact text
// on standard error and the tables that were filled. Read does the capture and then refreshes seqs
// and names, which later checks index. NumSeqs and SeqsInTree are globals set by the reading, so
// the tests that loop over cases call ResetGlobals before each one. One test carries the tables on
// to CompTreeSeqNames to see which tree tips take which row. The last test runs the whole program
// through RunTalwick on a bad alignment.
class PirReader : public TreeTest {
 protected:
  // Reads `text`; hands back the result and what went to standard error.
  int Read(const std::string& text, std::string* err) {
    std::istringstream input(text);
    testing::internal::CaptureStderr();
    // The text comes from the stream; "fam.pir" is the name that the expected messages quote.
    const int result = Read_PIR(input, &tables, "fam.pir");
    *err = testing::internal::GetCapturedStderr();
    // Taken again after each reading, because a vector that grows can move its storage and leave
    // older pointers dangling.
    seqs = tables.seqs.data();
    names = tables.seqNames.data();
    // These sizes must hold after a refused input too: with NumSeqs at 0, seqs still has its one
    // extra entry and SeqsInTree is empty.
    EXPECT_EQ(tables.seqs.size(), static_cast<size_t>(NumSeqs) + 1);
    EXPECT_EQ(SeqsInTree.size(), static_cast<size_t>(NumSeqs));
    return result;
  }
  // Row i up to and including its '*'.
  std::string Row(int i) const {
    const std::string& row = tables.rows[static_cast<size_t>(i)];
    // Storage after the '*' is cut off, so comparisons see only the sequence. In a row without a
    // '*', npos + 1 wraps to 0 and the result is an empty string, which fails the comparison
    // instead of reading on.
    return row.substr(0, row.find('*') + 1);
  }
  SeqTables_ tables;
  char** seqs = nullptr;
  char** names = nullptr;
};

using PirReaderDeathTest = PirReader;

TEST_F(PirReader, ReadsRecordsSpreadOverLinesWithBlanks) {
  std::string err;
  // The three records differ in form: blanks, a tab and an empty line inside a sequence, a DL
  // header whose name ends in a blank, and CRLF line ends. "GAV LIM" and "\tF-ST*" must join to
  // "GAVLIMF-ST*".
  const char text[] =
      ">P1;seqA\nseqA title\nGAV LIM\n\tF-ST*\n\n"
      ">DL;seqB \ntitle\nmkv-XGAVLI*\n"
      ">P1;seqC\r\ntitle\r\nAAAAA\r\nAAAAA*\r\n";
  ASSERT_EQ(Read(text, &err), 0);
  // The three letters counted are m, k and v of the second record. Its '-' and capital X are not
  // part of the count, and Row(1) shows that the lower-case letters stay in the row as written.
  EXPECT_EQ(err,
            "talwick: warning: 'fam.pir' holds 3 lower-case letters in 1 sequence; they count as "
            "no residue (only the capitals GAVLIMFPSTCNQYWDEHKR are residues)\n");
  EXPECT_EQ(NumSeqs, 3);
  EXPECT_EQ(Row(0), "GAVLIMF-ST*");
  EXPECT_EQ(Row(1), "mkv-XGAVLI*");
  EXPECT_EQ(Row(2), "AAAAAAAAAA*");
  EXPECT_STREQ(names[0], "seqA");
  EXPECT_STREQ(names[1], "seqB ");  // names are kept verbatim
  EXPECT_STREQ(names[2], "seqC");   // the carriage return of CRLF is a line end
}

TEST_F(PirReader, LineAfterTitleIsAlwaysSequence) {
  std::string err;
  // The first record has no sequence line, so ">P1;b" stands where its sequence is due. It is
  // joined with "b" and "GA*" into one row, and the text yields one sequence instead of two.
  ASSERT_EQ(Read(">P1;a\na\n>P1;b\nb\nGA*\n", &err), 0);
  EXPECT_EQ(NumSeqs, 1);
  EXPECT_EQ(Row(0), ">P1;bbGA*");
}

TEST_F(PirReader, RefusesWhatIsNotPir) {
  const std::string kNoFormat =
      "talwick: 'fam.pir': an alignment starts with a '>' line (PIR or FASTA), '# STOCKHOLM' or "
      "'CLUSTAL'\n";
  const struct {
    const char* text;
    std::string message;
  } cases[] = {
      {"", "0\nInput is not PIR compatible.\n" + kNoFormat},
      {"\n>P1;a\na\nG*\n", "0\nInput is not PIR compatible.\n" + kNoFormat},
      {"x\n", "120\nInput is not PIR compatible.\n" + kNoFormat},
      {">P1;a\na\nG*\nGA*\nxx\n", ""},  // only a '>' line ends the sequence
      {">P1;a\na\nG*\n>P1 seqA\nseqA\nGAV*\n",
       "Header in sequence is not PIR format\ntalwick: 'fam.pir', line 4: the header has no ';'; "
       "a PIR header is '>P1;name'\n"},
  };
  for (const auto& c : cases) {
    std::string err;
    // The reading before this one left its counts in the globals; without the reset NumSeqs could
    // still describe the previous case.
    ResetGlobals();
    const int result = Read(c.text, &err);
    EXPECT_EQ(err, c.message) << c.text;
    EXPECT_EQ(result, c.message.empty() ? 0 : 1) << c.text;
    if (result != 0) {
      EXPECT_EQ(NumSeqs, 0);
    }
  }
}

TEST_F(PirReader, RefusesControlBytesAndAByteOrderMarkInEveryFormat) {
  // The shared end of the messages about single bytes; the byte-order mark has a message of its
  // own without this tail.
  const std::string kEnd = "; an alignment holds printable text, blanks, tabs and line ends only.\n";
  const struct {
    // A std::string, because some cases hold a NUL byte. Those pass their length explicitly (26,
    // 13 and 7 bytes), since a plain literal would be cut at its first NUL. Lines and columns in
    // the messages count from 1: in ">P1;a" followed by a NUL, the NUL is column 6.
    std::string text;
    std::string message;
  } cases[] = {
      {std::string(">P1;a\na\nGA*\n>P1;a\0b\nb\nGA*\n", 26),
       "talwick: 'fam.pir', line 4, column 6: a NUL byte" + kEnd},
      {std::string(">P1;a\na\nG\0A*\n", 13), "talwick: 'fam.pir', line 3, column 2: a NUL byte" + kEnd},
      {">P1;a\nthe \x07title\nGA*\n", "talwick: 'fam.pir', line 2, column 5: the control byte 0x07" + kEnd},
      {">P1;a\na\nG\rA*\n", "talwick: 'fam.pir', line 3, column 2: a carriage return that ends no line" + kEnd},
      {">P1;a\x7F\na\nGA*\n", "talwick: 'fam.pir', line 1, column 6: the control byte 0x7F" + kEnd},
      {">a\nGA\n>b\nG\x01\n", "talwick: 'fam.pir', line 4, column 2: the control byte 0x01" + kEnd},
      {std::string(">a\0\nGA\n", 7), "talwick: 'fam.pir', line 1, column 3: a NUL byte" + kEnd},
      {"# STOCKHOLM 1.0\na GA\nb G\x1F\n//\n", "talwick: 'fam.pir', line 3, column 4: the control byte 0x1F" + kEnd},
      {"CLUSTAL W\n\na\x0B GA\nb GA\n", "talwick: 'fam.pir', line 3, column 2: the control byte 0x0B" + kEnd},
      {"\xEF\xBB\xBF>P1;a\na\nGA*\n",
       "talwick: 'fam.pir' starts with a UTF-8 byte-order mark; save the file without it (as plain "
       "text or UTF-8 without BOM).\n"},
      {"\xEF\xBB\xBF>a\nGA\n", "talwick: 'fam.pir' starts with a UTF-8 byte-order mark; save the file without it (as plain "
       "text or UTF-8 without BOM).\n"},
      {">P1;a\tb\nthe\ttitle\nG\tA*\r\n", ""},  // tabs and CRLF line ends are plain text
  };
  for (const auto& c : cases) {
    std::string err;
    ResetGlobals();
    const int result = Read(c.text, &err);
    EXPECT_EQ(err, c.message) << c.text;
    EXPECT_EQ(result, c.message.empty() ? 0 : 1) << c.text;
  }
}

TEST_F(PirReader, StreamThatDidNotOpenIsNoInput) {
  std::ifstream missing("/nonexistent/fam.pir");
  testing::internal::CaptureStderr();
  // Called directly because Read would pass "fam.pir", while this message has to quote the path
  // that could not be opened.
  EXPECT_EQ(Read_PIR(missing, &tables, "/nonexistent/fam.pir"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error:no input.\ntalwick: cannot open '/nonexistent/fam.pir': No such file or "
            "directory\n");
}

TEST_F(PirReader, TakesAnyCountNameLengthAndLineLength) {
  std::string manyRecords;
  // The bound is inclusive, so this makes 1201 records, s0 to s1200.
  for (int i = 0; i <= 1200; i++) manyRecords += ">P1;s" + std::to_string(i) + "\nt\nG*\n";
  const std::string name90(90, 'n');
  const std::string line99(99, 'A');
  // Used whole as a name, a title and a sequence line. In the two-record case b is split into 99
  // marks and the remaining 4901, so both records hold 5000 sites although their lines break
  // differently.
  const std::string line5000(5000, 'A');
  const struct {
    std::string text;
    std::string message;  // empty: accepted
  } cases[] = {
      {manyRecords, ""},
      {">P1;" + name90 + "\nt\nG*\n", ""},
      {">P1;a\nt\nGA*KKKK\nLL\n", ""},  // marks after the '*' are harmless
      {">P1;a\nt\nGA\nG\n>P1;b\nt\nG*\n",
       "talwick: 'fam.pir': record 1 ('a') has no '*' ending its "
       "sequence.\n"},
      {">P1;a\nt\n" + line99 + "\n" + line99 + "\nA*\n", ""},
      {">P1;a\nt\n" + line5000 + "*\n>P1;b\nt\n" + line99 + "\n" + line5000.substr(99) + "*\n",
       ""},
      {">P1;" + line5000 + "\n" + line5000 + "\n" + line5000 + "*\n", ""},
  };
  for (const auto& c : cases) {
    std::string err;
    ResetGlobals();
    const int result = Read(c.text, &err);
    // Only the start of the text is shown on failure, as some cases run to thousands of
    // characters.
    EXPECT_EQ(err, c.message) << c.text.substr(0, 40);
    EXPECT_EQ(result, c.message.empty() ? 0 : 1);
  }
}

TEST_F(PirReader, RowsHoldEverySite) {
  std::string text = ">P1;long\nt\n";
  // Forty lines of 50 give 2000 sites; the closing "L*" brings the row to 2002 characters.
  for (int i = 0; i < 2000 / 50; i++) text += std::string(50, 'K') + "\n";
  std::string err;
  ASSERT_EQ(Read(text + "L*\n", &err), 0) << err;
  EXPECT_EQ(Row(0).size(), 2002u);
  // Index 1999 is the last K, so this shows that nothing was lost or doubled where the final line
  // was joined on.
  EXPECT_EQ(Row(0).substr(1999), "KL*");
  EXPECT_EQ(std::string(names[0]), "long");
}

TEST_F(PirReader, NamesMatchTipsExactlyAndOnlyNamedNodes) {
  std::string err;
  // Six records in this order: B, "A " with a trailing blank, C, E, one with an empty name, and D,
  // which the tree below does not have.
  ASSERT_EQ(Read(">P1;B\nt\nGGA*\n>P1;A \nt\nGAA*\n>P1;C\nt\nGCC*\n>P1;E\nt\nCCC*\n"
                 ">P1;\nt\nXXX*\n>P1;D\nt\nDDD*\n",
                 &err),
            0);
  ReadTreeText("((A:1,B:1):1,(C:1,E:1):1);");
  loudness = 3;
  testing::internal::CaptureStderr();
  CompTreeSeqNames(stderr, seqs, names, NumSeqs);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Named("A")->seq, nullptr);  // "A " is another name
  // Both sides are char pointers, so the addresses are compared: the tip must point at the row in
  // the table itself, not at a copy. The tables therefore have to outlive the use of the nodes.
  EXPECT_EQ(Named("B")->seq, seqs[0]);
  EXPECT_EQ(Named("C")->seq, seqs[2]);
  EXPECT_EQ(Named("E")->seq, seqs[3]);
  for (TreeNode_* n = NodeList; n != nullptr; n = n->next) {
    if (n->name[0] == '\0') {
      EXPECT_EQ(n->seq, nullptr);  // groups never take the empty name
    }
  }
  // One mark per record in input order: B, C and E have a tip of exactly that name, while "A ",
  // the empty name and D stay 0.
  const int marked[] = {1, 0, 1, 1, 0, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(SeqsInTree[i], marked[i]) << i;
  // One report entry for each of the three matches, and none for the records left over.
  EXPECT_EQ(CountOf(report, "c: "), 3);
  EXPECT_NE(report.find(", Seq: B, Tree: B\n"), std::string::npos);
  // The alignment length is read from sequence 0 whether or not it is used.
  EXPECT_EQ(Row(0).find('*'), 3u);
}

// Whole runs that stop at the alignment.
const char kControl[] = "t.nwk s.pir 0 1 1 1 0 0 0 0 0 0\n";
// A valid tree with tips A to D, so that the run gets as far as "Tree read." and stops only at the
// alignment.
const char kTree[] = "((A:0.1,B:0.2):0.3,(C:0.4,D:0.5):0.6);\n";

TEST(PirRun, BadAlignmentEndsRunRightAfterItsMessage) {
  const struct {
    std::string pir;
    std::string tail;
  } cases[] = {
      {"", "Tree read.\n0\nInput is not PIR compatible.\ntalwick: 's.pir': an alignment starts "
           "with a '>' line (PIR or FASTA), '# STOCKHOLM' or 'CLUSTAL'\n"},
      {">P1;A\nA\nG*\n>P1 B\nB\nG*\n",
       "Tree read.\nHeader in sequence is not PIR format\ntalwick: 's.pir', line 4: the header has "
       "no ';'; a PIR header is '>P1;name'\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = RunTalwick({{"control_file", kControl}, {"t.nwk", kTree}, {"s.pir", c.pir}});
    EXPECT_EQ(run.status, 1);
    // Must come before the next line: with a shorter text the subtraction would wrap and substr
    // would throw.
    ASSERT_GE(run.err.size(), c.tail.size());
    // Only the end is compared, so earlier output is free to vary, but nothing may follow the
    // message.
    EXPECT_EQ(run.err.substr(run.err.size() - c.tail.size()), c.tail);
    EXPECT_EQ(run.File("tree.out"), "");
  }
}

}  // namespace
