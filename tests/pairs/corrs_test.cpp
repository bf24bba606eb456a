// The report lines, the element lookup, the pair list of each mode, and the
// table made from the report.
#include "pairs/corrs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pair_fixture.h"
#include "pairs/corrtables.h"
#include "support/capture.h"
#include "support/failure.h"
#include "support/run_program.h"
#include "support/text.h"

namespace {

// The model's numbers reappear in the report: the frequencies 0.2 0.3 0.2 0.3 equal 0.5 * 0.4 and
// 0.5 * 0.6, each twice, and the rates 0.5 and 1.25 are printed as given.
TEST(PairReports, LinesOfBothReports) {
  const int none[5] = {0, 0, 0, 0, 0};
  Model_* m = makepairmodel(none, 0.5, 0.4, 1.25, 0.5);
  struct Case {
    double improvement;
    std::string expected;
  };
  // A gain of 3.5 brings the Freqs and Rates parts onto the line, with New LnL at -20 + 3.5 =
  // -16.5. A gain of zero ends the line after New LnL, although the same model is passed.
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
  // The short form takes no model, so even a gain of 3.5 prints no frequencies or rates. A
  // distance of -1 is printed as a plain number here, not as NA.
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
  // Each copy takes over the fields set so far, so the order matters: the third element inherits
  // chain A from the second. On chain A, sites 15 to 20 then lie in both the helix (10 to 20) and
  // the other element (15 to 30).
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
  // Both ends of a range count as covered: 10 and 20 on chain A give serial 8. Site 20 also lies
  // in serial 9, but the earlier element wins; 21 is the first site to reach serial 9. Sites 9 and
  // 31 lie just outside, and chain C has no element.
  const std::vector<Case> cases = {{10, 'A', 1, 8}, {20, 'A', 1, 8}, {21, 'A', 0, 9},
                                   {15, 'B', 1, 7}, {9, 'A', -1, 0},  {25, 'C', -1, 0},
                                   {31, 'A', -1, 0}};
  for (const Case& c : cases) {
    // Starting from 5 shows that a miss really writes -1 and 0 instead of leaving the array alone.
    // The return value is 1 for a miss too, so a caller has to look at result[0].
    int result[2] = {5, 5};
    EXPECT_EQ(GetSecInfo(result, c.site, c.id, &chain), 1);
    EXPECT_EQ(result[0], c.helix) << c.site << c.id;
    EXPECT_EQ(result[1], c.serial) << c.site << c.id;
  }
  chain.secs = nullptr;  // not owned here
}

class PairList : public PairTest {};

// Site 2 is masked out and site 5 has a single class. The 8 sites left give 8 * 7 / 2 = 28 pairs
// in modes 0, 2 and 4, while modes 1 and 3 keep only near neighbours.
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
  // A frequency of 0 leaves one class just as 1 does. Site 0 drops out with its three pairs (1, 3
  // and 4), so 20 becomes 17.
  classFreqs[0][0] = 0.0;
  EXPECT_EQ(CountPairs(mask, classFreqs, 1), 17);
}

// A fitted pair keeps every digit and reads back to the same values; an
// unfitted pair and a scan without a structure show NA, not 0 or -1.
TEST(PairTables, TableKeepsEveryDigitAndMarksWhatIsMissing) {
  std::vector<CorrLine_> lines(2);
  CorrLine_& fitted = lines[0];
  fitted.site1 = 0;
  fitted.site2 = 3;
  fitted.helix1 = -1;
  fitted.helix2 = 0;
  // The sum differs from 0.3 only in its last digits, so a writer that rounds would fail the text
  // check and the exact comparison after reading back.
  fitted.basic = 0.1 + 0.2;  // 0.30000000000000004
  fitted.basicCount = 38;
  fitted.gob = -0.05;
  fitted.gobCount = 1444;
  fitted.startLnL = -45.400129;
  fitted.fittedLnL = -44.079920000000001;
  fitted.improvement = fitted.fittedLnL - fitted.startLnL;
  const double pi[4] = {0.261034, 0.101411, 0.22735, 0.410205};
  const double rates[4] = {0.849484, 1e5, 0.457112, 0.816027};
  for (int k = 0; k < 4; k++) {
    fitted.pi[k] = pi[k];
    fitted.rates[k] = rates[k];
  }
  fitted.fit = PairFit::kAtBound;
  fitted.residue1 = "A:58";
  CorrLine_& unfitted = lines[1];
  unfitted.site1 = 2;
  unfitted.site2 = 9;
  // Without a structure the helix columns must read NA; -1 would mean that a structure was
  // searched and no element covers the site.
  unfitted.structure = false;
  unfitted.basic = 0.1;
  unfitted.basicCount = 38;

  const std::string table = Written([&](FILE* f) { WriteCorrsTable(f, lines, nullptr, 1); });
  const std::vector<std::string> rows = Lines(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0],
            "site_i\tsite_j\thelix_i\thelix_j\tdistance\tbasic\tbasic_count\tgob\tgob_count\t"
            "delta_lnl\tstart_lnl\tfitted_lnl\tpi0\tpi1\tpi2\tpi3\tr0\tr1\tr2\tr3\tresidue_i\t"
            "residue_j\tlr\tdf\tp_chi2\tp_null\tq_chi2\tq\tfit");
  // Searching backwards from position 0 can match only at the start of the row, so this is a
  // prefix test. The distance was never set and shows as NA.
  EXPECT_EQ(rows[1].rfind("0\t3\t-1\t0\tNA\t0.30000000000000004\t38\t-0.05\t1444\t", 0), 0u)
      << rows[1];
  EXPECT_NE(rows[1].find("\t-44.07992\t0.261034\t"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("\t100000\t"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("\tA:58\tNA\t"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[1].substr(rows[1].rfind('\t')), "\tat_bound");
  // The counts and the basic and gob values stay numbers, even where they are 0; only the
  // structure, fit, residue and test columns turn to NA.
  EXPECT_EQ(rows[2],
            "2\t9\tNA\tNA\tNA\t0.1\t38\t0\t0\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA\t"
            "NA\tNA\tNA\tNA\tNA\tNA\tunfitted");

  FILE* in = std::tmpfile();
  fputs(table.c_str(), in);
  rewind(in);
  const std::vector<CorrLine_> back = ReadCorrsTable(in, "corrs_1_of_2.tsv");
  fclose(in);
  ASSERT_EQ(back.size(), 2u);
  // These comparisons are exact, without a tolerance, because the table has to return the same
  // doubles.
  EXPECT_EQ(back[0].improvement, fitted.improvement);
  EXPECT_EQ(back[0].basic, fitted.basic);
  EXPECT_EQ(back[0].rates[1], 1e5);
  EXPECT_EQ(back[0].fit, PairFit::kAtBound);
  EXPECT_EQ(back[0].residue1, "A:58");
  EXPECT_EQ(back[0].residue2, "");
  EXPECT_FALSE(back[1].structure);
  EXPECT_EQ(back[1].fit, PairFit::kUnfitted);
  // Writing the rows read back must give the same text, which also covers the columns not compared
  // one by one above.
  EXPECT_EQ(Written([&](FILE* f) { WriteCorrsTable(f, back, nullptr, 1); }), table);

  // The picture draws the unfitted pair grey, the fitted one in the gain's colour.
  const std::string svg = Written([&](FILE* f) { WriteCorrsPicture(f, lines); });
  EXPECT_NE(svg.find("fill=\"#bdbdbd\"><title>2 9 not fitted</title>"), std::string::npos);
  EXPECT_EQ(CountOf(svg, "DeltaLnL 1.320209"), 1);
}

TEST(PairTables, TablesOfAnotherFormAreRefused) {
  const std::string header =
      "site_i\tsite_j\thelix_i\thelix_j\tdistance\tbasic\tbasic_count\tgob\tgob_count\t"
      "delta_lnl\tstart_lnl\tfitted_lnl\tpi0\tpi1\tpi2\tpi3\tr0\tr1\tr2\tr3\tresidue_i\t"
      "residue_j\tlr\tdf\tp_chi2\tp_null\tq_chi2\tq\tfit\n";
  // A valid row of 29 fields, from which the faulty cases are built.
  const std::string good =
      "0\t3\t-1\t0\tNA\t0.3\t38\t0.3\t1444\t1.5\t-45\t-43.5\t0.25\t0.25\t0.25\t0.25\t1\t1\t1\t1\t"
      "NA\tNA\t3\t1\t0.08\tNA\tNA\tNA\tok\n";
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"site_i\tsite_j\n", "t.tsv, line 1: not the header row of a pair table"},
      {header + "0\t3\n", "t.tsv, line 2: a pair table's row has 29 fields"},
      {header + good.substr(0, good.size() - 3) + "done\n", "t.tsv, line 2: a field"},
      {header + good + "0\t3\t-1\t0\tNA\t0.3\t38\t0.3\t1444\tnan\t-45\t-43.5\t0.25\t0.25\t0.25\t"
                       "0.25\t1\t1\t1\t1\tNA\tNA\t3\t1\t0.08\tNA\tNA\tNA\tok\n",
       "t.tsv, line 3: a field"},
  };
  for (const Case& c : cases) {
    FILE* in = std::tmpfile();
    fputs(c.text.c_str(), in);
    rewind(in);
    SCOPED_TRACE(c.text);
    EXPECT_TALWICK_ERROR(ReadCorrsTable(in, "t.tsv"), 1, c.message);
    fclose(in);
  }
}

}  // namespace
