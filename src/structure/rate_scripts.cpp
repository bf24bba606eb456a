/*
 * Turns per-column rates and a table of column pairs into temperature factors and viewer scripts
 * for one chain. StrongestPairs reads and ranks the table, PaintRates stores the rates in the
 * chain's atoms, and the two Print functions write commands that colour by those stored values.
 * The scripts carry colour thresholds but not the rates themselves, so the file they load has to
 * hold the painted chain. RateRange and PaintRates cap rates alike, which keeps thresholds and
 * stored factors on one scale. Pairs pass through MappedPairs before NameOf, which indexes the map
 * without checking.
 */
#include "structure/rate_scripts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "structure/structure_messages.h"

namespace talwick {

namespace {

constexpr int kRampSteps = 5;
// Viridis at 0, 1/4, 1/2, 3/4 and 1: dark purple to yellow, told apart by
// lightness as well as hue.
constexpr const char* kRampHex[kRampSteps] = {"#440154", "#3b528b", "#21918c", "#5ec962",
                                               "#fde725"};
// The colours of kRampHex as fractions for PyMOL's set_color, each byte divided by 255: 0x44 is
// 68, and 68/255 is 0.267. Both tables must change together, or the two viewers show different
// ramps.
constexpr double kRampRgb[kRampSteps][3] = {{0.267, 0.005, 0.329},
                                            {0.231, 0.322, 0.545},
                                            {0.129, 0.569, 0.549},
                                            {0.369, 0.788, 0.384},
                                            {0.992, 0.906, 0.145}};
constexpr double kMaxTemperatureFactor = 999.99;  // what "%6.2f" holds

// Splits a table line at tabs.
std::vector<std::string> Fields(const std::string& line) {
  // Empty fields are kept, so a value's position still matches its header column: a line with two
  // tabs in a row has an empty field between them.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The whole text must be a finite number: trailing characters, "nan", "inf" and values too large
// for a double return false. *value may have been overwritten even then, so callers use it only
// after true.
bool Number(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

// Takes 0 to 1000000 and leaves *value alone otherwise. The range is checked on the long, before
// the cast, so an overflowing number, which strtol clamps to the end of its range, is refused
// rather than cut to a wrong int.
bool WholeNumber(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > 1000000) return false;
  *value = static_cast<int>(v);
  return true;
}

// Returns false only at the end of the file with nothing read, so a last line without a newline
// still counts and an empty line is true with empty text. A trailing carriage return is dropped,
// or the last column of a CRLF file would not match.
bool ReadLine(FILE* file, std::string* line) {
  line->clear();
  int c = 0;
  while ((c = getc(file)) != EOF && c != '\n') *line += static_cast<char>(c);
  if (c == EOF && line->empty()) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

int FieldIndex(const std::vector<std::string>& header, const char* name) {
  for (size_t k = 0; k < header.size(); k++) {
    if (header[k] == name) return static_cast<int>(k);
  }
  return -1;
}

// A residue as the viewers name it: chain and residue number with insertion
// code.  Characters other than letters and digits could end a command, so a
// chain or insertion code of another kind is refused.
struct ResidueName {
  char chain = ' ';
  std::string number;  // "58", "10A", "-18"
  // The residue field of a PyMOL macro: a leading minus would read as a
  // range, so a negative number is escaped and given an empty residue name
  // before it ("`\-18").
  std::string pymol;
  std::string tag;     // in an object's name: "58", "10A", "m18"
};

ResidueName NameOf(const ResidueMap_& map, int column) {
  const ChainResidue_& residue =
      map.residues[static_cast<size_t>(map.column_residue[static_cast<size_t>(column)])];
  const auto plain = [](char c) { return c == ' ' || std::isalnum(static_cast<unsigned char>(c)); };
  if (!plain(map.chain_id) || !plain(residue.icode)) {
    StructureFatal("residue %d%c of chain '%c': a chain or insertion code other than a letter or "
                   "digit cannot stand in a viewer script\n",
                   residue.resnum, residue.icode, map.chain_id);
  }
  ResidueName name;
  name.chain = map.chain_id;
  name.number = std::to_string(residue.resnum);
  if (residue.icode != ' ') name.number += residue.icode;
  name.pymol = name.number;
  name.tag = name.number;
  // For -18 the number stays "-18", while the tag is copied from position 1 to drop the minus and
  // becomes "m18"; an insertion code is kept, so -18A gives "m18A".
  if (residue.resnum < 0) {
    name.pymol = std::string("`\\");
    name.pymol += name.number;
    name.tag = std::string("m");
    name.tag.append(name.number, 1, std::string::npos);
  }
  return name;
}

// "/D" for chain D, nothing for a blank chain.
std::string ChainSpec(char chain) {
  std::string spec;
  if (chain != ' ') {
    spec += '/';
    spec += chain;
  }
  return spec;
}

bool Mapped(const ResidueMap_& map, int column) {
  return column >= 0 && static_cast<size_t>(column) < map.column_residue.size() &&
         map.column_residue[static_cast<size_t>(column)] >= 0;
}

// The range of the rates of mapped columns; false when there is none.
bool RateRange(const ResidueMap_& map, const std::vector<double>& rates, double* low,
               double* high) {
  bool any = false;
  for (size_t j = 0; j < rates.size() && j < map.column_residue.size(); j++) {
    if (rates[j] < 0.0 || map.column_residue[j] < 0) continue;
    const double r = std::min(rates[j], kMaxTemperatureFactor);
    if (!any) {
      *low = *high = r;
      any = true;
    }
    *low = std::min(*low, r);
    *high = std::max(*high, r);
  }
  return any;
}

// The pairs whose columns both map to a residue.
std::vector<PairLink_> MappedPairs(const ResidueMap_& map, const std::vector<PairLink_>& pairs) {
  std::vector<PairLink_> mapped;
  for (const PairLink_& p : pairs) {
    if (Mapped(map, p.column_a) && Mapped(map, p.column_b)) mapped.push_back(p);
  }
  return mapped;
}

}  // namespace

std::vector<PairLink_> StrongestPairs(FILE* table, const char* tableName, int count) {
  std::string line;
  if (!ReadLine(table, &line)) return {};
  const std::vector<std::string> header = Fields(line);
  const int siteI = FieldIndex(header, "site_i");
  const int siteJ = FieldIndex(header, "site_j");
  const int gain = FieldIndex(header, "delta_lnl");
  const int q = FieldIndex(header, "q");
  const int qChi2 = FieldIndex(header, "q_chi2");
  const int fit = FieldIndex(header, "fit");
  if (siteI < 0 || siteJ < 0 || (gain < 0 && q < 0)) {
    StructureFatal("'%s' line 1: a pair table names its columns site_i, site_j and delta_lnl "
                   "(or q)\n",
                   tableName);
  }
  struct Ranked {
    PairLink_ pair;
    double q = 0.0;      // q, else q_chi2; NaN when neither is a number
    double qChi2 = 0.0;  // NaN when not a number
    double gain = 0.0;   // -infinity when not a number
  };
  const auto numberAt = [](const std::vector<std::string>& fields, int column) {
    double value = 0.0;
    if (column < 0 || static_cast<size_t>(column) >= fields.size() ||
        !Number(fields[static_cast<size_t>(column)], &value)) {
      return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
  };
  std::vector<Ranked> ranked;
  bool anyQ = false;
  while (ReadLine(table, &line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = Fields(line);
    Ranked r;
    // Site numbers are used unchanged as zero-based columns. A row too short to hold both, or with
    // something other than a whole number there, is skipped, not refused.
    if (static_cast<int>(fields.size()) <= std::max(siteI, siteJ) ||
        !WholeNumber(fields[static_cast<size_t>(siteI)], &r.pair.column_a) ||
        !WholeNumber(fields[static_cast<size_t>(siteJ)], &r.pair.column_b)) {
      continue;
    }
    // Only fits that ended ok are discoveries.
    if (fit >= 0 && (static_cast<size_t>(fit) >= fields.size() ||
                     fields[static_cast<size_t>(fit)] != "ok")) {
      continue;
    }
    r.q = numberAt(fields, q);
    r.qChi2 = numberAt(fields, qChi2);
    const double g = numberAt(fields, gain);
    r.gain = std::isnan(g) ? -std::numeric_limits<double>::infinity() : g;
    // Decided over the whole table: a single q in any kept row keeps q_chi2 out of the ranking, so
    // the two kinds of value are never compared with each other.
    anyQ = anyQ || !std::isnan(r.q);
    if (std::isnan(r.q) && std::isnan(g)) continue;
    ranked.push_back(r);
  }
  // By q (q_chi2 in a table without a null), smallest first, then by the gain,
  // largest first; ties keep the table's order.
  for (Ranked& r : ranked) {
    if (!anyQ) r.q = r.qChi2;
    // NaN compares false with everything and would break the ordering std::stable_sort relies on;
    // infinity puts these rows last, where the gain alone ranks them.
    if (std::isnan(r.q)) r.q = std::numeric_limits<double>::infinity();
  }
  // For example, rows with q 0.01 and gain 5, q 0.01 and gain 9, and no q and gain 50 come out
  // with gains 9, 5, 50: the gain counts only between equal q.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.q != b.q) return a.q < b.q;
    return a.gain > b.gain;
  });
  std::vector<PairLink_> pairs;
  for (size_t k = 0; k < ranked.size() && static_cast<int>(k) < count; k++) {
    pairs.push_back(ranked[k].pair);
  }
  return pairs;
}

void PaintRates(Chain_* chain, const ResidueMap_& map, const std::vector<double>& rates) {
  // Every atom is reset first, so residues that no column maps to, and any factors read with the
  // structure, end as kNoRate; both scripts tell rated residues from the rest by this negative
  // value.
  for (int i = 0; i < chain->natoms; i++) chain->atoms[i].bfactor = static_cast<float>(kNoRate);
  for (size_t j = 0; j < map.column_residue.size() && j < rates.size(); j++) {
    const int r = map.column_residue[j];
    if (r < 0 || rates[j] < 0.0) continue;
    const ChainResidue_& residue = map.residues[static_cast<size_t>(r)];
    // Without the cap 1000 would print as "1000.00", seven characters in a six-character field,
    // and shift the columns after it.
    const float value = static_cast<float>(std::min(rates[j], kMaxTemperatureFactor));
    for (int a = residue.first_atom; a < residue.first_atom + residue.natoms; a++) {
      chain->atoms[a].bfactor = value;
    }
  }
}

void PrintRatesPymol(FILE* out, const std::string& object, const ResidueMap_& map,
                     const std::vector<double>& rates, const std::vector<PairLink_>& pairs) {
  const char* o = object.c_str();
  fprintf(out, "load %s.pdb, %s, format=pdb\n", o, o);
  fprintf(out, "hide everything, %s\n", o);
  fprintf(out, "show cartoon, %s\n", o);
  // Grey goes on before the rate colours, since later colour commands win; residues at kNoRate
  // match none of the selections below and keep it.
  fprintf(out, "color grey70, %s\n", o);
  for (int k = 0; k < kRampSteps; k++) {
    fprintf(out, "set_color rate_%d, [%.3f, %.3f, %.3f]\n", k + 1, kRampRgb[k][0], kRampRgb[k][1],
            kRampRgb[k][2]);
  }
  double low = 0.0;
  double high = 0.0;
  if (RateRange(map, rates, &low, &high)) {
    // Each step from its lower edge up, over the one before.
    fprintf(out, "color rate_1, %s and b > -0.5\n", o);
    // Rates from 0 to 5 give step 1 and edges 1 to 4, so a residue at 2.5 is coloured rate_1, then
    // rate_2, then rate_3, and stays there. When all rates are equal the step is 0 and rate_1
    // stands alone.
    const double step = (high - low) / kRampSteps;
    for (int k = 1; k < kRampSteps && step > 0.0; k++) {
      fprintf(out, "color rate_%d, %s and b > %.2f\n", k + 1, o, low + step * k);
    }
  }
  int n = 0;
  for (const PairLink_& p : MappedPairs(map, pairs)) {
    const ResidueName a = NameOf(map, p.column_a);
    const ResidueName b = NameOf(map, p.column_b);
    // A blank chain shows as '_' in names and labels, where a space would split the object's name,
    // but stays empty in the selection path, as in "/obj///58/CA".
    const char ca = a.chain == ' ' ? '_' : a.chain;
    const char cb = b.chain == ' ' ? '_' : b.chain;
    const std::string chainA = a.chain == ' ' ? "" : std::string(1, a.chain);
    const std::string chainB = b.chain == ' ' ? "" : std::string(1, b.chain);
    n++;
    fprintf(out, "distance pair%d_%c%s_%c%s, /%s//%s/%s/CA, /%s//%s/%s/CA\n", n, ca,
            a.tag.c_str(), cb, b.tag.c_str(), o, chainA.c_str(), a.pymol.c_str(), o,
            chainB.c_str(), b.pymol.c_str());
    fprintf(out, "label /%s//%s/%s/CA, \"%c:%s\"\n", o, chainA.c_str(), a.pymol.c_str(), ca,
            a.number.c_str());
    fprintf(out, "label /%s//%s/%s/CA, \"%c:%s\"\n", o, chainB.c_str(), b.pymol.c_str(), cb,
            b.number.c_str());
  }
  fprintf(out, "orient %s\n", o);
}

void PrintRatesChimerax(FILE* out, const std::string& object, const ResidueMap_& map,
                        const std::vector<double>& rates, const std::vector<PairLink_>& pairs) {
  fprintf(out, "open \"%s.pdb\" format pdb\n", object.c_str());
  fprintf(out, "hide atoms\n");
  fprintf(out, "cartoon\n");
  fprintf(out, "color lightgray\n");
  double low = 0.0;
  double high = 0.0;
  if (RateRange(map, rates, &low, &high)) {
    // The palette needs a real range. Its five stops are spread evenly, so rates from 0 to 4 put
    // them at 0.00, 1.00, 2.00, 3.00 and 4.00; equal rates would put every stop on one value, so
    // the middle colour is used instead.
    if (high > low) {
      fprintf(out, "color byattribute bfactor @@bfactor>=0 palette ");
      for (int k = 0; k < kRampSteps; k++) {
        fprintf(out, "%s%.2f,%s", k > 0 ? ":" : "", low + (high - low) * k / (kRampSteps - 1),
                kRampHex[k]);
      }
      fprintf(out, "\n");
    } else {
      fprintf(out, "color @@bfactor>=0 %s\n", kRampHex[kRampSteps / 2]);
    }
  }
  for (const PairLink_& p : MappedPairs(map, pairs)) {
    const ResidueName a = NameOf(map, p.column_a);
    const ResidueName b = NameOf(map, p.column_b);
    const std::string chainA = ChainSpec(a.chain);
    const std::string chainB = ChainSpec(b.chain);
    fprintf(out, "distance %s:%s@CA %s:%s@CA\n", chainA.c_str(), a.number.c_str(), chainB.c_str(),
            b.number.c_str());
    fprintf(out, "label %s:%s residues text \"%c:%s\"\n", chainA.c_str(), a.number.c_str(),
            a.chain == ' ' ? '_' : a.chain, a.number.c_str());
    fprintf(out, "label %s:%s residues text \"%c:%s\"\n", chainB.c_str(), b.number.c_str(),
            b.chain == ' ' ? '_' : b.chain, b.number.c_str());
  }
  fprintf(out, "view\n");
}

}  // namespace talwick
