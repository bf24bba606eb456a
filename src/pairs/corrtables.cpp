/*
 * Writes the site pairs of a scan as a tab-separated table and as an SVG grid, and reads the table
 * back; a smaller table does the same for null pairs. The column names serve both the header row
 * and its check, while the writer's order of calls and the reader's field numbers follow them by
 * hand, so a change of columns touches all three. Test results travel beside the lines and are
 * matched to them by index. The readers end the run at the first row that does not parse, so a
 * caller that gets a vector back has every row of it parsed.
 */
#include "pairs/corrtables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "base/fatal.h"
#include "base/files.h"
#include "base/numbers.h"
#include "base/svg.h"
#include "pairs/pairstats.h"

namespace talwick {

namespace {

constexpr int kMaxLine = 4096;
// Goes through PlainNumber like a computed value, so a missing test and a test that came out as
// NaN take the same path into the table.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
constexpr char kUnfittedColour[] = "#bdbdbd";
constexpr size_t kMarkedPairs = 20;  // discoveries outlined in the picture

// The position in this list is the field number ReadCorrsTable uses: delta_lnl is 9, r3 is 19,
// residue_i is 20 and fit is 28, the last.
const char* const kColumns[] = {
    "site_i",    "site_j",    "helix_i",   "helix_j",   "distance",   "basic", "basic_count",
    "gob",       "gob_count", "delta_lnl", "start_lnl", "fitted_lnl", "pi0",   "pi1",
    "pi2",       "pi3",       "r0",        "r1",        "r2",         "r3",    "residue_i",
    "residue_j", "lr",        "df",        "p_chi2",    "p_null",     "q_chi2", "q",   "fit"};
constexpr int kNumColumns = sizeof kColumns / sizeof kColumns[0];

// The fewest digits that read back to the same double, in plain decimal
// form; NA when the value is not finite.
[[noreturn]] void RefuseRow(const char* fileName, int number, const char* what) {
  // Must not return: ReadCorrsTable indexes the row's words right after its checks, relying on a
  // refused row having ended the run.
  FatalExit(kExitFailure, stderr, "%s, line %d: %s\n", fileName, number, what);
}

bool ReadNumber(const std::string& word, double* value) {
  // NA counts as read and gives NaN; whether a missing value is acceptable in a column is left to
  // the caller.
  if (word == "NA") {
    *value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (word.empty()) return false;
  const char* begin = word.c_str();
  const auto result = std::from_chars(begin, begin + word.size(), *value);
  // The whole word must be used up, so "1.5x" fails although its start is a number; a value out of
  // range fails through ec.
  return result.ec == std::errc() && result.ptr == begin + word.size();
}

// Unlike ReadNumber this takes no NA, so a column that may be missing has to be tested for it
// first, as the helix fields are.
bool ReadInt(const std::string& word, int* value) {
  if (word.empty()) return false;
  const char* begin = word.c_str();
  const auto result = std::from_chars(begin, begin + word.size(), *value);
  return result.ec == std::errc() && result.ptr == begin + word.size();
}

// Empty fields are kept, so the count of words is one more than the count of tabs: "a", tab, tab,
// "b" gives three words, and an empty line gives one empty word. The check of the number of fields
// depends on this.
std::vector<std::string> SplitTabs(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text; *c != '\0' && *c != '\n'; c++) {
    if (*c == '\t') {
      words.push_back(word);
      word.clear();
    } else {
      word += *c;
    }
  }
  words.push_back(word);
  return words;
}

// A colour between white (0) and the given colour (1).
std::string Shade(double fraction, const int (&deep)[3]) {
  // Written as a negated comparison so that NaN also becomes 0 and gives white, instead of
  // reaching lround.
  if (!(fraction > 0.0)) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const auto mix = [fraction](int full) {
    // Each channel moves in a straight line from 255 to its deep value: at fraction 0.5 a deep red
    // of 178 gives 255 - 38.5 = 216.5, rounded to 217.
    return static_cast<int>(std::lround(255.0 + (full - 255.0) * fraction));
  };
  return SvgColour(mix(deep[0]), mix(deep[1]), mix(deep[2]));
}

constexpr int kImprovementColour[3] = {178, 24, 43};  // deep red
constexpr int kDistanceColour[3] = {33, 102, 172};    // deep blue

}  // namespace

const char* PairFitWord(PairFit fit) {
  switch (fit) {
    case PairFit::kOk:
      return "ok";
    case PairFit::kCycleLimit:
      return "cycle_limit";
    case PairFit::kAtBound:
      return "at_bound";
    case PairFit::kUnfitted:
      break;
  }
  return "unfitted";
}

bool ReadPairFitWord(const char* word, PairFit* fit) {
  // Compares against PairFitWord itself, so each word is spelled in one place. A new PairFit value
  // has to be added to this list as well, or its rows can be written but not read; fit is left
  // unchanged when no word matches.
  for (PairFit f : {PairFit::kOk, PairFit::kCycleLimit, PairFit::kAtBound, PairFit::kUnfitted}) {
    if (std::strcmp(word, PairFitWord(f)) == 0) {
      *fit = f;
      return true;
    }
  }
  return false;
}

// Entry k of each vector in tests belongs to lines[k], so both must be in the same order. The
// chi-square tail is computed here from df; tests->pChi2 and tests->df are not used.
void WriteCorrsTable(FILE* out, const std::vector<CorrLine_>& lines, const PairTests_* tests,
                     int df) {
  for (int c = 0; c < kNumColumns; c++) {
    fputs(kColumns[c], out);
    fputc(c + 1 < kNumColumns ? '\t' : '\n', out);
  }
  for (size_t k = 0; k < lines.size(); k++) {
    const CorrLine_& l = lines[k];
    const bool fitted = l.fit != PairFit::kUnfitted;
    // Ends every field with a tab, so the last column, fit, is written without it and followed by
    // the newline.
    const auto put = [out](const std::string& text) {
      fputs(text.c_str(), out);
      fputc('\t', out);
    };
    // An unfitted line still holds numbers, zeros by default, which would look like results; NA is
    // written in their place.
    const auto value = [&put, fitted](double v) { put(fitted ? PlainNumber(v) : "NA"); };
    const auto whole = [&put](bool known, int v) { put(known ? std::to_string(v) : "NA"); };
    const auto label = [&put](const std::string& r) { put(r.empty() ? "NA" : r); };
    whole(true, l.site1);
    whole(true, l.site2);
    whole(l.structure, l.helix1);
    whole(l.structure, l.helix2);
    // The comparison is false for NaN as well as for the negative mark of an unknown distance, so
    // both give NA.
    put(l.distance >= 0.0 ? PlainNumber(l.distance) : "NA");
    put(PlainNumber(l.basic));
    whole(true, l.basicCount);
    put(PlainNumber(l.gob));
    whole(true, l.gobCount);
    value(l.improvement);
    value(l.startLnL);
    value(l.fittedLnL);
    for (double pi : l.pi) value(pi);
    for (double rate : l.rates) value(rate);
    label(l.residue1);
    label(l.residue2);
    value(2.0 * l.improvement);
    whole(fitted, df);
    put(PlainNumber(fitted ? ChiSquareTail(2.0 * l.improvement, df) : kMissing));
    // A test vector may be empty or shorter than the lines, as when there is no null; the size
    // check turns the absent entries into NA.
    put(PlainNumber(tests != nullptr && k < tests->pNull.size() ? tests->pNull[k] : kMissing));
    put(PlainNumber(tests != nullptr && k < tests->qChi2.size() ? tests->qChi2[k] : kMissing));
    put(PlainNumber(tests != nullptr && k < tests->q.size() ? tests->q[k] : kMissing));
    fputs(PairFitWord(l.fit), out);
    fputc('\n', out);
  }
}

std::vector<CorrLine_> ReadCorrsTable(FILE* in, const char* fileName) {
  std::vector<CorrLine_> lines;
  char text[kMaxLine];
  int number = 0;
  while (std::fgets(text, sizeof text, in) != nullptr) {
    number++;
    // fgets stops when the buffer is full, and the rest would then be taken for another row. A
    // text without a newline is accepted only at the end of the file, where the last row may lack
    // one.
    if (std::strchr(text, '\n') == nullptr && !std::feof(in)) {
      RefuseRow(fileName, number, "longer than the rows of a pair table");
    }
    const std::vector<std::string> words = SplitTabs(text);
    if (number == 1) {
      bool header = static_cast<int>(words.size()) == kNumColumns;
      for (int c = 0; header && c < kNumColumns; c++) header = words[c] == kColumns[c];
      if (!header) RefuseRow(fileName, number, "not the header row of a pair table");
      continue;
    }
    if (static_cast<int>(words.size()) != kNumColumns) {
      // The 29 in this message is typed out and has to follow kNumColumns.
      RefuseRow(fileName, number, "a pair table's row has 29 fields");
    }
    // A fresh line for each row, so fields the row leaves out keep their defaults, such as helix
    // -1 and an empty residue.
    CorrLine_ l;
    bool good = ReadInt(words[0], &l.site1) && ReadInt(words[1], &l.site2) &&
                ReadPairFitWord(words[kNumColumns - 1].c_str(), &l.fit);
    // The first helix field alone decides whether the scan had a structure; when it is a number,
    // the second must be one too.
    l.structure = words[2] != "NA";
    if (l.structure) good = good && ReadInt(words[2], &l.helix1) && ReadInt(words[3], &l.helix2);
    double distance = 0.0;
    good = good && ReadNumber(words[4], &distance) && ReadNumber(words[5], &l.basic) &&
           ReadInt(words[6], &l.basicCount) && ReadNumber(words[7], &l.gob) &&
           ReadInt(words[8], &l.gobCount);
    // Turns the NaN of an NA field back into the negative mark that the rest of the code tests
    // for, so that writing the line again gives NA.
    l.distance = std::isnan(distance) ? -1.0 : distance;
    // In the order of columns 9 to 19, so that entry c belongs to words[9 + c].
    double* const fittedValues[11] = {&l.improvement, &l.startLnL, &l.fittedLnL, &l.pi[0],
                                      &l.pi[1],       &l.pi[2],    &l.pi[3],     &l.rates[0],
                                      &l.rates[1],    &l.rates[2], &l.rates[3]};
    for (int c = 0; good && c < 11; c++) {
      good = ReadNumber(words[9 + c], fittedValues[c]);
      // An unfitted row has NA here, which reads as NaN and is put back to the default 0; a fitted
      // row must have finite values, so NA or inf in it is refused.
      if (l.fit == PairFit::kUnfitted)
        *fittedValues[c] = 0.0;
      else
        good = good && std::isfinite(*fittedValues[c]);
    }
    if (!good) RefuseRow(fileName, number, "a field of a pair table's row does not read");
    // Columns 22 to 27, from lr to q, are not read: they follow from the line, df and the tests,
    // and CorrLine_ has no place for them.
    if (words[20] != "NA") l.residue1 = words[20];
    if (words[21] != "NA") l.residue2 = words[21];
    lines.push_back(l);
  }
  // A file with no line at all never enters the loop, so its missing header is refused here.
  if (number == 0) RefuseRow(fileName, 1, "not the header row of a pair table");
  return lines;
}

void WriteCorrsPicture(FILE* out, const std::vector<CorrLine_>& lines, const PairTests_* tests) {
  // The set sorts the sites and drops repeats, and position then numbers them without gaps: sites
  // 12, 5 and 40 take places 1, 0 and 2. The axes therefore show only sites that occur in a pair,
  // not the true spacing between them.
  std::set<int> siteSet;
  double maxImprovement = 0.0;
  double maxDistance = 0.0;
  for (const CorrLine_& l : lines) {
    siteSet.insert(l.site1);
    siteSet.insert(l.site2);
    // One infinite value would become the maximum and turn the finite cells white, so only finite
    // values set the scale.
    if (std::isfinite(l.improvement)) maxImprovement = std::max(maxImprovement, l.improvement);
    if (std::isfinite(l.distance)) maxDistance = std::max(maxDistance, l.distance);
  }
  const std::vector<int> sites(siteSet.begin(), siteSet.end());
  std::map<int, int> position;
  for (size_t k = 0; k < sites.size(); k++) position[sites[k]] = static_cast<int>(k);
  const int n = static_cast<int>(sites.size());
  // Cells shrink with the number of sites so the grid stays near 800 pixels.
  const double cell = n == 0 ? 10.0 : std::clamp(800.0 / n, 1.0, 16.0);
  const double left = 60.0;
  const double top = 40.0;
  // With 100 sites a cell is 8 wide and the grid 800; with 10 the cell stops at 16 and the grid is
  // 160; with 1000 it stops at 1 and the grid grows to 1000.
  const double grid = cell * n;
  const double legendX = left + grid + 40.0;
  const double width = legendX + 150.0;
  // The legend reaches down to top + 302, that is 342, whatever the number of sites, so a small
  // grid still gets a height of 360.
  const double height = std::max(top + grid + 60.0, 360.0);
  const std::string size = SvgNumber("%.0f", width) + " " + SvgNumber("%.0f", height);
  SvgElement(out, "svg")
      .Set("xmlns", "http://www.w3.org/2000/svg")
      .Set("width", width, 0)
      .Set("height", height, 0)
      .Set("viewBox", "0 0 " + size)
      .Set("font-family", "sans-serif")
      .Set("font-size", "10")
      .Open();
  SvgElement(out, "rect")
      .Set("x", "0")
      .Set("y", "0")
      .Set("width", width, 0)
      .Set("height", height, 0)
      .Set("fill", "white")
      .End();
  SvgElement(out, "text")
      .Set("x", left, 1)
      .Set("y", "16")
      .Set("font-size", "12")
      .Text("Correlated site pairs: DeltaLnL above the diagonal, distance below");
  SvgElement(out, "rect")
      .Set("x", left, 1)
      .Set("y", top, 1)
      .Set("width", grid, 1)
      .Set("height", grid, 1)
      .Set("fill", "none")
      .Set("stroke", "#999999")
      .Set("stroke-width", "0.5")
      .End();
  // One cell of the grid at its place, in the given colour, with a tooltip.
  auto cellAt = [&](int x, int y, const std::string& colour, const std::string& title) {
    SvgElement(out, "rect")
        .Set("x", left + x * cell, 2)
        .Set("y", top + y * cell, 2)
        .Set("width", cell, 2)
        .Set("height", cell, 2)
        .Set("fill", colour)
        .Tooltip(title);
  };
  // A cell shaded from white to the deep colour, with the pair's value.
  auto shadedCell = [&](int x, int y, double fraction, const int(&deep)[3], const CorrLine_& l,
                        const char* what, double value) {
    cellAt(x, y, Shade(fraction, deep),
           std::to_string(l.site1) + " " + std::to_string(l.site2) + " " + what + " " +
               SvgNumber("%f", value));
  };
  for (const CorrLine_& l : lines) {
    const int a = position[l.site1];
    const int b = position[l.site2];
    // The smaller place is the row and the larger the column, so a pair lands above the diagonal
    // whichever of its sites comes first.
    const int row = std::min(a, b);
    const int column = std::max(a, b);
    if (row == column) continue;
    if (l.fit == PairFit::kUnfitted) {
      cellAt(column, row, kUnfittedColour,
             std::to_string(l.site1) + " " + std::to_string(l.site2) + " not fitted");
    } else {
      // Without any positive improvement the fraction is 0, which avoids a division by zero; a
      // negative improvement is cut to white by Shade.
      shadedCell(column, row, maxImprovement > 0.0 ? l.improvement / maxImprovement : 0.0,
                 kImprovementColour, l, "DeltaLnL", l.improvement);
    }
    if (l.distance >= 0.0 && std::isfinite(l.distance)) {
      // Near pairs dark, far pairs light.
      shadedCell(row, column, maxDistance > 0.0 ? 1.0 - l.distance / maxDistance : 1.0,
                 kDistanceColour, l, "distance", l.distance);
    }
  }
  // The strongest discoveries, outlined over their cells.
  std::vector<size_t> marked;
  if (tests != nullptr) marked = StrongestOkPairs(lines, *tests, kMarkedPairs);
  // Drawn after all the cells, since SVG paints later elements over earlier ones and a
  // neighbouring cell would otherwise cover part of the outline.
  for (size_t k : marked) {
    const int a = position[lines[k].site1];
    const int b = position[lines[k].site2];
    SvgElement(out, "rect")
        .Set("x", left + std::max(a, b) * cell, 2)
        .Set("y", top + std::min(a, b) * cell, 2)
        .Set("width", cell, 2)
        .Set("height", cell, 2)
        .Set("fill", "none")
        .Set("stroke", "black")
        .Set("stroke-width", std::max(1.0, cell * 0.3), 2)
        .End();
  }
  // Site numbers along both axes, thinned so labels do not overlap.
  const int every = std::max(1, static_cast<int>(std::ceil(12.0 / cell)));
  // A label needs about 12 pixels: cells of 16 label every site, cells of 8 every second one and
  // cells of 1 every twelfth.
  for (int k = 0; k < n; k += every) {
    const double centre = k * cell + cell / 2.0;
    SvgElement(out, "text")
        .Set("x", left - 3.0, 2)
        .Set("y", top + centre + 3.0, 2)
        .Set("text-anchor", "end")
        .Set("font-size", "8")
        .Text(std::to_string(sites[k]));
    // The position is formatted once and used again as the centre of the rotation, so the label
    // turns about its own anchor instead of swinging round the picture's origin.
    const std::string x = SvgNumber("%.2f", left + centre + 3.0);
    const std::string y = SvgNumber("%.2f", top - 3.0);
    SvgElement(out, "text")
        .Set("x", x)
        .Set("y", y)
        .Set("font-size", "8")
        .Set("transform", "rotate(-90 " + x + " " + y + ")")
        .Text(std::to_string(sites[k]));
  }
  SvgElement(out, "text")
      .Set("x", left + grid / 2.0, 2)
      .Set("y", top + grid + 20.0, 2)
      .Set("text-anchor", "middle")
      .Text("site j");
  const std::string middle = SvgNumber("%.2f", top + grid / 2.0);
  SvgElement(out, "text")
      .Set("x", "15")
      .Set("y", middle)
      .Set("text-anchor", "middle")
      .Set("transform", "rotate(-90 15 " + middle + ")")
      .Text("site i");
  // The two colour scales.
  struct Scale {
    const char* title;
    const int (&rgb)[3];
    double maximum;
    // True where a small value is dark. The scale then shades by 1 - fraction, as the distance
    // cells do, while 0 stays at the top and the maximum at the bottom.
    bool reversed;
    double y;
  };
  const Scale scales[2] = {{"DeltaLnL", kImprovementColour, maxImprovement, false, top},
                           {"distance", kDistanceColour, maxDistance, true, top + 150.0}};
  for (const Scale& s : scales) {
    SvgElement(out, "text").Set("x", legendX, 1).Set("y", s.y, 1).Text(s.title);
    const int steps = 10;
    for (int k = 0; k < steps; k++) {
      // The middle of each step, 0.05, 0.15 and so on to 0.95, so neither end of the scale shows
      // pure white or the full colour.
      const double fraction = (k + 0.5) / steps;
      SvgElement(out, "rect")
          .Set("x", legendX, 1)
          .Set("y", s.y + 8.0 + k * 10.0, 1)
          .Set("width", "16")
          .Set("height", "10")
          .Set("fill", Shade(s.reversed ? 1.0 - fraction : fraction, s.rgb))
          .Set("stroke", "#cccccc")
          .Set("stroke-width", "0.3")
          .End();
    }
    SvgElement(out, "text").Set("x", legendX + 20.0, 1).Set("y", s.y + 16.0, 1).Text("0");
    SvgElement(out, "text")
        .Set("x", legendX + 20.0, 1)
        .Set("y", s.y + 8.0 + steps * 10.0, 1)
        .Text(SvgNumber("%.2f", s.maximum));
  }
  // The text gives the number actually outlined, which can be below kMarkedPairs.
  if (!marked.empty()) {
    SvgElement(out, "text")
        .Set("x", legendX, 1)
        .Set("y", top + 290.0, 1)
        .Text("outlined: the " + std::to_string(marked.size()) + " ok fits");
    SvgElement(out, "text")
        .Set("x", legendX, 1)
        .Set("y", top + 302.0, 1)
        .Text("with the smallest q");
  }
  SvgEnd(out);
}

void WriteNullTable(FILE* out, const std::vector<NullLine_>& lines) {
  // ReadNullTable compares its first line with this same text, newline included, so the two must
  // change together.
  fputs("replicate\tsite_i\tsite_j\tdelta_lnl\tfit\n", out);
  for (const NullLine_& n : lines) {
    const bool fitted = n.line.fit != PairFit::kUnfitted;
    std::string gain = "NA";
    if (fitted) {
      // Fixed notation has no exponent, so a very large or very small double can take more than
      // 300 characters.
      char text[400];
      const auto result =
          std::to_chars(text, text + sizeof text, n.line.improvement, std::chars_format::fixed);
      // to_chars writes no terminating null, so the end of the text comes from result.ptr.
      gain.assign(text, result.ptr);
    }
    fprintf(out, "%d\t%d\t%d\t%s\t%s\n", n.replicate, n.line.site1, n.line.site2, gain.c_str(),
            PairFitWord(n.line.fit));
  }
}

std::vector<NullLine_> ReadNullTable(const std::string& name) {
  FILE* in = open_input(name.c_str());
  std::vector<NullLine_> lines;
  char text[512];
  int number = 0;
  while (fgets(text, sizeof text, in) != nullptr) {
    number++;
    if (number == 1) {
      if (std::strcmp(text, "replicate\tsite_i\tsite_j\tdelta_lnl\tfit\n") != 0) {
        FatalExit(kExitFailure, stderr, "%s, line 1: not the header row of a null table\n",
                  name.c_str());
      }
      continue;
    }
    NullLine_ n;
    char gain[256];
    char fit[64];
    // The widths 255 and 63 leave room for the terminating null in gain and fit. All five fields
    // must convert, and fit takes the rest of the line, so extra text after the word makes
    // ReadPairFitWord refuse it.
    if (sscanf(text, "%d\t%d\t%d\t%255[^\t]\t%63[^\n]", &n.replicate, &n.line.site1,
               &n.line.site2, gain, fit) != 5 ||
        !ReadPairFitWord(fit, &n.line.fit)) {
      FatalExit(kExitFailure, stderr, "%s, line %d: not a row of a null table\n", name.c_str(),
                number);
    }
    // An unfitted row's delta_lnl is not parsed, and its improvement keeps the default 0.
    if (n.line.fit != PairFit::kUnfitted) {
      const auto result = std::from_chars(gain, gain + std::strlen(gain), n.line.improvement);
      if (result.ec != std::errc() || *result.ptr != '\0') {
        FatalExit(kExitFailure, stderr, "%s, line %d: delta_lnl is no number\n", name.c_str(),
                  number);
      }
    }
    lines.push_back(n);
  }
  fclose(in);
  return lines;
}

}  // namespace talwick
