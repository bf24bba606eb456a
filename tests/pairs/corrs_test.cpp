// The report lines, the element lookup, the pair list of each mode, and the
// table made from the report.
#include "pairs/corrs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pair_fixture.h"
#include "pairs/corrtables.h"
#include "support/capture.h"
#include "support/run_program.h"

namespace {

TEST(PairReports, LinesOfBothReports) {
  const int none[5] = {0, 0, 0, 0, 0};
  Model_* m = makepairmodel(none, 0.5, 0.4, 1.25, 0.5);
  struct Case {
    double improvement;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {3.5,
       "4 9 fstHeli 1; secHeli -1; Distance 12.345678;BASIC -0.250000 12; GOB 0.125000 144; "
       "DeltaLnL 3.500000; Combo LnL -20.000000; New LnL -16.500000; Freqs: 0.200000 0.300000 "
       "0.200000 0.300000 ;Rates: 0.500000 1.250000 1.250000 0.500000; \n"},
      {0.0,
       "4 9 fstHeli 1; secHeli -1; Distance 12.345678;BASIC -0.250000 12; GOB 0.125000 144; "
       "DeltaLnL 0.000000; Combo LnL -20.000000; New LnL -20.000000; \n"},
  };
  for (const Case& c : cases) {
    const std::string line = Written([&](FILE* f) {
      printcorrs(f, 4, 9, 1, -1, 12.3456784, -0.25, 12, 0.125, 144, c.improvement, -20.0,
                 -20.0 + c.improvement, m);
    });
    EXPECT_EQ(line, c.expected);
  }
  EXPECT_EQ(Written([](FILE* f) { printcorrs2(f, 4, 9, 0, 1, -1.0, 3.5, -20.0, -16.5); }),
            "4-9  fstHelix 0; secHelix 1; Distance -1.000000; DeltaLnL 3.500000; Combo LnL "
            "-20.000000; New LnL -16.500000\n");
  freepairmodel(m);
}

TEST(PairReports, SecInfoTakesTheFirstElementOfTheChainThatCovers) {
  SecStruct_ elements[3];
  elements[0].is_helix = 1;
  elements[0].serial = 7;
  elements[0].chain_id = 'B';
  elements[0].start_num = 10;
  elements[0].end_num = 20;
  elements[1] = elements[0];
  elements[1].chain_id = 'A';
  elements[1].serial = 8;
  elements[2] = elements[1];
  elements[2].is_helix = 0;
  elements[2].serial = 9;
  elements[2].start_num = 15;
  elements[2].end_num = 30;
  Chain_ chain;
  chain.secs = elements;
  chain.nsecs = 3;
  struct Case {
    int site;
    char id;
    int helix;
    int serial;
  };
  const std::vector<Case> cases = {{10, 'A', 1, 8}, {20, 'A', 1, 8}, {21, 'A', 0, 9},
                                   {15, 'B', 1, 7}, {9, 'A', -1, 0},  {25, 'C', -1, 0},
                                   {31, 'A', -1, 0}};
  for (const Case& c : cases) {
    int result[2] = {5, 5};
    EXPECT_EQ(GetSecInfo(result, c.site, c.id, &chain), 1);
    EXPECT_EQ(result[0], c.helix) << c.site << c.id;
    EXPECT_EQ(result[1], c.serial) << c.site << c.id;
  }
  chain.secs = nullptr;  // not owned here
}

class PairList : public PairTest {};

TEST_F(PairList, ModesAndSingleClassSites) {
  NumSites = 10;
  int mask[11] = {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, -1};
  classFreqs[5][0] = 1.0;  // one class only: no pair with it
  // Sites 0 1 3 4 6 7 8 9 take part: 8 sites.
  EXPECT_EQ(CountPairs(mask, classFreqs, 0), 28);
  EXPECT_EQ(CountPairs(mask, classFreqs, 2), 28);
  EXPECT_EQ(CountPairs(mask, classFreqs, 4), 28);
  // Neighbours up to 5 ahead: 0:{1,3,4} 1:{3,4,6} 3:{4,6,7,8} 4:{6,7,8,9} 6:{7,8,9}
  // 7:{8,9} 8:{9}.
  EXPECT_EQ(CountPairs(mask, classFreqs, 1), 20);
  EXPECT_EQ(CountPairs(mask, classFreqs, 3), 20);
  classFreqs[0][0] = 0.0;
  EXPECT_EQ(CountPairs(mask, classFreqs, 1), 17);
}

TEST(PairTables, TableKeepsTheReportsNumbers) {
  const std::string report =
      "0 3 fstHeli -1; secHeli 0; Distance -1.000000;BASIC 0.295554 38; GOB 0.295561 1444; "
      "DeltaLnL 1.320209; Combo LnL -45.400129; New LnL -44.079920; Freqs: 0.261034 0.101411 "
      "0.227350 0.410206 ;Rates: 0.849484 0.456633 0.457112 0.816027; \n"
      "2 9 fstHeli 1; secHeli 1; Distance 7.250000;BASIC 0.100000 38; GOB -0.050000 1444; "
      "DeltaLnL 0.000000; Combo LnL 0.000000; New LnL 0.000000; \n";
  FILE* in = std::tmpfile();
  fputs(report.c_str(), in);
  rewind(in);
  const std::vector<CorrLine_> lines = ReadCorrs(in, "corrs.out");
  fclose(in);
  ASSERT_EQ(lines.size(), 2u);
  const std::string table = Written([&](FILE* f) { WriteCorrsTable(f, lines); });
  EXPECT_EQ(table,
            "site_i\tsite_j\thelix_i\thelix_j\tdistance\tbasic\tbasic_count\tgob\tgob_count\t"
            "delta_lnl\tstart_lnl\tfitted_lnl\tpi0\tpi1\tpi2\tpi3\tr0\tr1\tr2\tr3\n"
            "0\t3\t-1\t0\t-1.000000\t0.295554\t38\t0.295561\t1444\t1.320209\t-45.400129\t"
            "-44.079920\t0.261034\t0.101411\t0.227350\t0.410206\t0.849484\t0.456633\t0.457112\t"
            "0.816027\n"
            "2\t9\t1\t1\t7.250000\t0.100000\t38\t-0.050000\t1444\t0.000000\t0.000000\t0.000000"
            "\t\t\t\t\t\t\t\t\n");
  const std::string svg = Written([&](FILE* f) { WriteCorrsPicture(f, lines); });
  EXPECT_EQ(CountOf(svg, "<title>"), 3);  // two gains, one known distance
}

TEST(PairTables, ReportLinesOfAnotherFormAreRefused) {
  FILE* in = std::tmpfile();
  fputs("0 3 fstHeli -1; secHeli 0; Distance -1.000000;BASIC 0.1 38; GOB 0.1 1444; DeltaLnL "
        "1.0; Combo LnL -45.0; New LnL -44.0; \nnot a report line\n",
        in);
  rewind(in);
  EXPECT_EXIT(ReadCorrs(in, "corrs.out"), testing::ExitedWithCode(1),
              "corrs.out, line 2: not a line of the pair report");
  fclose(in);
}

}  // namespace
