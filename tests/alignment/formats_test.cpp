// The FASTA, Stockholm and Clustal readers: the rows they give against the
// same alignment as PIR, the telling of the format, and what they refuse.
#include "alignment/formats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "alignment/pir.h"
#include "base/alloc.h"
#include "base/globals.h"
#include "support/reset.h"
#include "support/run_program.h"
#include "support/text.h"

using namespace talwick;

namespace {

// What a read gave: the status, standard error and the rows with their names.
struct Read {
  int status = -1;
  std::string err;
  std::vector<std::string> names;
  std::vector<std::string> rows;  // each up to and including its '*'
};

// The reader leaves its results in globals as well as in `tables`, so the globals are reset around
// each test. All formats go through the one entry point, Read_PIR, which has to tell them apart
// itself.
class AlignmentFormats : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
  }
  void TearDown() override {
    ResetGlobals();
  }
  // Reads the text as if it came from `fileName`, which matters only for messages. The reset comes
  // first because a test may read several texts in a row, and the counts of the last one must not
  // carry over.
  Read ReadText(const std::string& text, const char* fileName = "fam.aln") {
    ResetGlobals();
    std::istringstream input(text);
    Read read;
    testing::internal::CaptureStderr();
    read.status = Read_PIR(input, &tables, fileName);
    read.err = testing::internal::GetCapturedStderr();
    // The sequence table has one entry more than there are sequences. These two checks run for
    // refused input too: there NumSeqs is expected to be 0, so the table must have exactly one
    // entry.
    EXPECT_EQ(tables.seqs.size(), static_cast<size_t>(NumSeqs) + 1);
    EXPECT_EQ(SeqsInTree.size(), static_cast<size_t>(NumSeqs));
    // The names and rows are copied into strings, so a Read stays valid when the next read fills
    // `tables` again. That lets a test hold two results side by side.
    for (int i = 0; i < NumSeqs; i++) {
      read.names.emplace_back(tables.seqNames[i]);
      read.rows.push_back(tables.rows[i]);
    }
    return read;
  }
  SeqTables_ tables;
};

// One alignment of three sequences, with a lower-case letter, an X and gaps,
// in each format.
const char kPir[] =
    ">P1;seq1\nseq1\nGAVLIMFPST-CNQ*\n"
    ">P1;seq2/10-22\nseq2\nGAVLIMFP--XCNQ*\n"
    ">P1;seq3\nseq3\nGA-LIMFPSTwCNQ*\n";
// The same 14 sites per sequence, with what FASTA allows around them: a description after the
// name, a sequence wrapped as 7 + 7, an indented line, a blank line and a closing '*' on just one
// record.
const char kFasta[] =
    ">seq1 the first, with a description\nGAVLIMF\nPST-CNQ\n"
    ">seq2/10-22\nGAVLIMFP--\n  XCNQ\n\n"
    ">seq3\nGA-LIMFPSTwCNQ*\n";
// Two blocks of 7 sites that must be joined by name. The '#=' lines stand before, between and
// inside the blocks and must add nothing to a row, and the gaps are dots that have to come out as
// '-'.
const char kStockholm[] =
    "# STOCKHOLM 1.0\n"
    "#=GF ID   fam\n"
    "#=GS seq1 DE the first\n"
    "\n"
    "seq1         GAVLIMF\n"
    "seq2/10-22   GAVLIMF\n"
    "seq3         GA.LIMF\n"
    "#=GC SS_cons ......\n"
    "\n"
    "seq1         PST-CNQ\n"
    "seq2/10-22   P..XCNQ\n"
    "#=GR seq2/10-22 PP 8888888\n"
    "seq3         PSTwCNQ\n"
    "//\n";
// The first block ends its lines with residue counts, which leave out gaps: seq3 has 8 columns but
// the count 7. The second block has none. The lines that begin with blanks mark conservation and
// must not be taken for sequences, even when they hold nothing but blanks.
const char kClustal[] =
    "CLUSTAL W (1.83) multiple sequence alignment\n"
    "\n"
    "\n"
    "seq1            GAVLIMFP 8\n"
    "seq2/10-22      GAVLIMFP 8\n"
    "seq3            GA-LIMFP 7\n"
    "                ** ***** \n"
    "\n"
    "seq1            ST-CNQ\n"
    "seq2/10-22      --XCNQ\n"
    "seq3            STwCNQ\n"
    "                  \n";

// Gives each line the ending "\r\n", so a '\r' left on a name or a row by the reader would show up
// as a difference.
std::string Crlf(const std::string& text) {
  std::string out;
  for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The PIR read is the reference for six others, three formats with two line endings each. Standard
// error can be compared whole because every read uses the same default file name, and the single
// 'w' of seq3 causes the one warning.
TEST_F(AlignmentFormats, EveryFormatGivesTheRowsOfPir) {
  const Read pir = ReadText(kPir);
  ASSERT_EQ(pir.status, 0) << pir.err;
  ASSERT_EQ(pir.rows.size(), 3u);
  for (const char* text : {kFasta, kStockholm, kClustal}) {
    for (const std::string& form : {std::string(text), Crlf(text)}) {
      const Read read = ReadText(form);
      EXPECT_EQ(read.status, 0) << form << read.err;
      EXPECT_EQ(read.names, pir.names) << form;
      EXPECT_EQ(read.rows, pir.rows) << form;
      EXPECT_EQ(read.err, pir.err) << form;  // the lower-case warning, as for PIR
    }
  }
  EXPECT_EQ(pir.err,
            "talwick: warning: 'fam.aln' holds 1 lower-case letter in 1 sequence; they count as "
            "no residue (only the capitals GAVLIMFPSTCNQYWDEHKR are residues)\n");
}

// The same character is a gap in one format and an ordinary, unknown character in the other.
// Stockholm turns "GA.V" into "GA-V" without a word, while FASTA keeps the dot in the row and
// warns about its column.
TEST_F(AlignmentFormats, DotsAreGapsOnlyInStockholm) {
  const Read stockholm = ReadText("# STOCKHOLM 1.0\nA GA.V\nB GAL.\n//\n");
  EXPECT_EQ(stockholm.rows, (std::vector<std::string>{"GA-V*", "GAL-*"}));
  EXPECT_EQ(stockholm.err, "");
  const Read fasta = ReadText(">A\nGA.V\n>B\nGAL-\n");
  EXPECT_EQ(fasta.rows, (std::vector<std::string>{"GA.V*", "GAL-*"}));
  EXPECT_NE(fasta.err.find("holds '.' in 1 column"), std::string::npos) << fasta.err;
}

// A '>' line counts as PIR when a ';' comes before the first blank, so "name;with a" is PIR and
// "name desc;ription" is FASTA. A line that fits no format, such as the empty one or "clustal" in
// small letters, falls back to PIR, and it is then the PIR reading that refuses it.
TEST_F(AlignmentFormats, FirstLineTellsTheFormat) {
  const struct {
    const char* line;
    AlignmentFormat format;
  } cases[] = {
      {">P1;name", AlignmentFormat::kPir},
      {">XX;a name with blanks", AlignmentFormat::kPir},
      {">name;with a semicolon after a blank", AlignmentFormat::kPir},
      {">name desc;ription", AlignmentFormat::kFasta},
      {">name", AlignmentFormat::kFasta},
      {"# STOCKHOLM 1.0", AlignmentFormat::kStockholm},
      {"CLUSTAL O(1.2.4) multiple sequence alignment", AlignmentFormat::kClustal},
      {"", AlignmentFormat::kPir},
      {"#STOCKHOLM", AlignmentFormat::kPir},
      {"clustal", AlignmentFormat::kPir},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOfFirstLine(c.line), c.format) << c.line;
}

// Unlike the other refusals, this one has two lines before the program's own message. The text is
// compared whole, so those lines and their order are fixed as well.
TEST_F(AlignmentFormats, UnknownFirstLineIsRefusedNamingTheFormats) {
  const Read read = ReadText("MSA of family x\n>A\nGAV\n");
  EXPECT_EQ(read.status, 1);
  EXPECT_EQ(read.err,
            "77\nInput is not PIR compatible.\ntalwick: 'fam.aln': an alignment starts with a '>' "
            "line (PIR or FASTA), '# STOCKHOLM' or 'CLUSTAL'\n");
}

// n records named s0, s1, ... of `sites` sites each, in each format.
std::string Records(int n, int sites, const char* before, const char* between) {
  // `before` and `between` frame the name: ">" and "\n" give ">s0" with the sites on the next
  // line, while "" and " " give "s0 GGG" on one line.
  std::string text;
  for (int i = 0; i < n; i++) {
    text.append(before).append("s").append(std::to_string(i)).append(between);
    text.append(static_cast<size_t>(sites), 'G').append("\n");
  }
  return text;
}
std::string FastaOf(int n, int sites) {
  return Records(n, sites, ">", "\n");
}
std::string StockholmOf(int n, int sites) {
  return "# STOCKHOLM 1.0\n" + Records(n, sites, "", " ") + "//\n";
}
std::string ClustalOf(int n, int sites) {
  return "CLUSTAL\n\n" + Records(n, sites, "", " ");
}

TEST_F(AlignmentFormats, TablesTakeEverySequenceAndSiteInEveryFormat) {
  // Beyond the sizes that once bounded the tables (300 sequences, 1000 sites).
  for (const auto make : {FastaOf, StockholmOf, ClustalOf}) {
    // Each row is one longer than its sites because of the closing '*', so 2003 sites give 2004
    // characters, and the last record is number 1200. The row count is asserted first, since the
    // lines after it index that record.
    const Read large = ReadText(make(1201, 2003));
    EXPECT_EQ(large.status, 0) << large.err;
    ASSERT_EQ(large.rows.size(), 1201u);
    EXPECT_EQ(large.rows[1200].size(), 2004u);
    EXPECT_EQ(large.rows[1200].back(), '*');
    EXPECT_EQ(large.names[1200], "s1200");
    // A line of any length is read whole.
    const Read wide = ReadText(make(3, 10000));
    EXPECT_EQ(wide.status, 0) << wide.err;
    ASSERT_EQ(wide.rows.size(), 3u);
    EXPECT_EQ(wide.rows[2].size(), 10001u);
  }
  const std::string longName = "Homo_sapiens_serine/threonine_kinase_aurora_A/1-403";
  // The name runs up to the first blank, so its slashes and its length must survive while the
  // description is dropped.
  const Read named = ReadText(">" + longName + " description\nGA\n>B\nGA\n");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.names, (std::vector<std::string>{longName, "B"}));
}

TEST_F(AlignmentFormats, MalformedAlignmentsAreRefusedWithTheirPlace) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      // Rules of every format, shown in one each.
      {">A\nGAV\n>B x\nGAV\n>A\nGAV\n",
       "line 5: record 3 has the name 'A' of record 1 (line 1); every sequence needs a name of "
       "its own."},
      {"CLUSTAL\n\nA GAV\nB GAV\nA GAV\n", "line 5: record 3 has the name 'A' of record 1 (line 3)"},
      {">A\nGAV\n>B\nGA\n",
       "'fam.aln': record 2 ('B') has 2 sites, record 1 ('A') has 3; all records of an alignment "
       "need the same number."},
      {"# STOCKHOLM 1.0\nA GAV\nB GAV\n\nA L\n//\n", "record 2 ('B') has 3 sites, record 1 ('A') has 4"},
      {"CLUSTAL\n\nA GAV\nB GA*\n", "line 4: record 2 ('B') holds a '*', which is no alignment"},
      // FASTA.
      {">A\nGAV\n> \nGAV\n", "line 3: the '>' line names no sequence."},
      {">A\nGA*\nV\n", "line 3: record 1 ('A') goes on after the '*' of line 2"},
      // Stockholm.
      {"# STOCKHOLM 1.0\nA GAV\nB GAV\n", "the Stockholm alignment has no '//' line closing it"},
      {"# STOCKHOLM 1.0\nA GAV\n//\n# STOCKHOLM 1.0\nB GAV\n//\n",
       "line 4: text after the '//' of line 3 that ends the alignment"},
      {"# STOCKHOLM 1.0\nA\n//\n", "line 2: 'A' stands without a sequence after it."},
      {"# STOCKHOLM 1.0\n//\n", "'fam.aln': the Stockholm alignment holds no sequence."},
      // Clustal.
      {"CLUSTAL\n\nA GAV\nB GAV\n\nB GAV\nA GAV\n",
       "line 6: 'B' stands where the block lists 'A'; every block lists the names of the first "
       "block in the same order."},
      {"CLUSTAL\n\nA GAV\nB GAV\n\nA GAV\nB GAV\nC GAV\n",
       "line 8: 'C' stands after the 2 names of the first block"},
      {"CLUSTAL\n\nA GAV\nB GAV\n\nA GAV\n\n",
       "line 6: the block starting here lists 1 of the 2 names of the first block"},
      {"CLUSTAL\n\nA GAV 3 x\n", "line 3: expected a name, its sequence and at most a residue count."},
      {"CLUSTAL\n\nA GAV GAV\n", "line 3: expected a name, its sequence and at most a residue"},
      {"CLUSTAL\n", "'fam.aln': the Clustal alignment holds no sequence."},
  };
  for (const auto& c : cases) {
    const Read read = ReadText(c.text);
    EXPECT_EQ(read.status, 1) << c.text;
    EXPECT_NE(read.err.find(c.message), std::string::npos) << c.text << "\n" << read.err;
    // Searching backwards from position 0 can match only at the start, so this demands that
    // nothing is written before the message.
    EXPECT_EQ(read.err.rfind("talwick: 'fam.aln'", 0), 0u) << read.err;
    // A refused alignment must leave no sequences counted, even when the error comes after several
    // good records.
    EXPECT_EQ(NumSeqs, 0) << c.text;
  }
}

// The families in tests/data/formats, each given in a format of its own and as
// the PIR that Biopython (SeqIO.convert) writes of it.
const struct {
  const char* file;
  const char* pir;
} kConverted[] = {
    {"formats/globins4.sto", "formats/globins4.sto.pir"},
    {"formats/globins4.fa", "formats/globins4.fa.pir"},
    {"formats/globins4.aln", "formats/globins4.aln.pir"},
};

TEST_F(AlignmentFormats, GivesTheSequencesOfBiopythonsPirConversion) {
  for (const auto& c : kConverted) {
    const Read read = ReadText(TestData(c.file));
    const Read pir = ReadText(TestData(c.pir));
    // Both reads must have succeeded before they are compared; two refused reads would give equal,
    // empty lists and pass.
    ASSERT_EQ(read.status, 0) << c.file << read.err;
    ASSERT_EQ(pir.status, 0) << c.pir << pir.err;
    // Guards against a comparison that holds only because next to nothing was read.
    EXPECT_GT(read.rows.size(), 1u);
    EXPECT_EQ(read.names, pir.names) << c.file;
    EXPECT_EQ(read.rows, pir.rows) << c.file;
  }
}

TEST_F(AlignmentFormats, GivesTheSequencesOfBiopythonRunNow) {
  // The system's python3 first: Debian's python3-biopython installs there.
  std::string python;
  // The probe imports the module instead of just starting Python, since an interpreter without
  // Biopython is of no use here. The first candidate that exits with 0 is taken, and with none the
  // test is skipped rather than failed.
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    const std::string probe = std::string(candidate) + " -c 'import Bio.SeqIO' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) {
      python = candidate;
      break;
    }
  }
  if (python.empty()) {
    GTEST_SKIP() << "python3 with Biopython (Debian: python3-biopython) is not installed";
  }
  // A folder of this run's own: other runs of the tests may convert at once.
  std::string pattern = testing::TempDir() + "/talwick_formats_XXXXXX";
  // mkdtemp writes the folder's final name over the X's in place, so it needs the string's own
  // writable buffer.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const struct {
    const char* file;
    const char* format;
  } inputs[] = {{"formats/globins4.sto", "stockholm"},
                {"formats/globins4.fa", "fasta"},
                {"formats/globins4.aln", "clustal"},
                {"formats/kinases.sto", "stockholm"},
                {"formats/kinases.fa", "fasta"},
                {"formats/kinases.aln", "clustal"}};
  // One run of Python converts every file, each to <dir>/converted<k>.pir.
  std::string command = python +
                        " -c 'import sys; from Bio import SeqIO\n"
                        "for k in range(1, len(sys.argv), 2): SeqIO.convert(sys.argv[k], "
                        "sys.argv[k + 1], \"" +
                        dir + "/converted\" + str(k // 2) + \".pir\", \"pir\")'";
  // Adds a path and its format name for each input. In the script sys.argv[0] is not an input, so
  // k runs over 1, 3, 5 and so on, and k // 2 numbers the results 0, 1, 2 in the order of
  // `inputs`. The loop below counts the same way, so the order must not differ between them.
  for (const auto& in : inputs) {
    command += std::string(" '") + TALWICK_TEST_DATA + "/" + in.file + "' " + in.format;
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int k = 0;
  for (const auto& in : inputs) {
    const std::string converted = dir + "/converted" + std::to_string(k++) + ".pir";
    std::ifstream file(converted);
    std::stringstream text;
    text << file.rdbuf();
    const Read pir = ReadText(text.str());
    const Read read = ReadText(TestData(in.file));
    ASSERT_EQ(read.status, 0) << in.file << read.err;
    ASSERT_EQ(pir.status, 0) << in.file << pir.err;
    EXPECT_EQ(read.names, pir.names) << in.file;
    EXPECT_EQ(read.rows, pir.rows) << in.file;
    // Each result is deleted once compared, because rmdir removes only an empty folder.
    std::remove(converted.c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace
