/*
 * Evaluates one site's log-likelihood over a grid of rates and class-1 frequencies and gives the
 * result out as a text table or an SVG heat map. The axis builders supply the grid values,
 * ProfileSurface fills one flat array with the rate as the outer index, and both the table and the
 * picture read it back by that same index rule. The tree must already hold branch matrices for the
 * site before the surface is computed; the two writers need nothing but the finished grid. The
 * parser of site lists stands apart and shares no state with the rest.
 */
#include "surfaces/profile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/svg.h"
#include "likelihood/evaluation.h"
#include "likelihood/fitting.h"
#include "likelihood/likelihood.h"
#include "model/branchmodel.h"

namespace talwick {

// Equal steps in the exponent give a constant ratio between neighbours, so with a count of 3 the
// middle rate is the geometric mean of the two limits. Raising the count to 2 keeps the divisor
// count - 1 from being 0.
std::vector<double> ProfileRates(int count) {
  count = std::max(count, 2);
  const double low = std::log10(kFitRateLower);
  const double high = std::log10(kFitRateUpper);
  std::vector<double> rates(count);
  for (int i = 0; i < count; i++) {
    rates[i] = std::pow(10.0, low + (high - low) * i / (count - 1));
  }
  return rates;
}

// The range stops short of 0 and 1 so that both classes keep some weight. A count of 3 gives 0.01,
// 0.50 and 0.99.
std::vector<double> ProfileFreqs(int count) {
  count = std::max(count, 2);
  std::vector<double> freqs(count);
  for (int j = 0; j < count; j++) freqs[j] = 0.01 + 0.98 * j / (count - 1);
  return freqs;
}

// One walk is prepared for the site and reused at every grid point, where only the frequencies and
// the rate change. When the preparation returns false, each point instead goes through the branch
// model and the general likelihood call.
ProfileGrid_ ProfileSurface(TreeNode_* tree, const int* splitRow, int site,
                            const std::vector<double>& rates, const std::vector<double>& freqs) {
  ProfileGrid_ grid;
  grid.site = site;
  grid.rates = rates;
  grid.freqs = freqs;
  grid.lnl.resize(rates.size() * freqs.size());
  SiteWalk_ walk;
  const bool laidOut = PrepareSiteWalk(&walk, tree, splitRow, site);
  for (std::size_t i = 0; i < rates.size(); i++) {
    for (std::size_t j = 0; j < freqs.size(); j++) {
      const double point[3] = {freqs[j], 1.0 - freqs[j], 0.0};
      double like = 0.0;
      if (laidOut) {
        like = EvaluateSiteWalk(&walk, point, rates[i]);
      } else {
        // CalcLike is not passed a rate, so the model for this point has to be set in the tree
        // first; swapping the two calls would score the point with the previous one's rate.
        SiteModelA(tree, site, point, rates[i], nullptr);
        like = CalcLike(tree, point, splitRow, site, 2);
      }
      grid.lnl[i * freqs.size() + j] = like;
    }
  }
  return grid;
}

namespace {

// Accepts digits only, which shuts out the signs and leading blanks that strtol would take, so the
// value cannot be negative. An empty word fails too, and on failure *site is left as it was.
bool ReadSite(const std::string& word, int lastSite, int* site, std::string* error) {
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    *error = "'" + word + "' is not a site number";
    return false;
  }
  // strtol reports overflow through errno but does not clear it, so an older error would otherwise
  // look like a failure here. The limit is checked while the value is still a long, which keeps
  // the later cast to int in range.
  errno = 0;
  const long value = std::strtol(word.c_str(), nullptr, 10);
  if (errno != 0 || value > lastSite) {
    *error = "site " + word + " lies beyond the last site, " + std::to_string(lastSite);
    return false;
  }
  *site = static_cast<int>(value);
  return true;
}

}  // namespace

// The set both sorts the sites and drops repeats: "5,3-5" gives 3, 4, 5. *sites is assigned only
// after the whole text has been read, so a failure leaves the caller's list unchanged. Empty text
// or a trailing comma yields an empty item, which ReadSite refuses.
bool ParseSiteList(const std::string& text, int lastSite, std::vector<int>* sites,
                   std::string* error) {
  std::set<int> chosen;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    // Only the first dash splits the item. In "1-2-3" the second half is "2-3", which fails the
    // digit test, and "-5" fails on its empty first half.
    const std::size_t dash = item.find('-');
    int first = 0;
    int last = 0;
    if (dash == std::string::npos) {
      if (!ReadSite(item, lastSite, &first, error)) return false;
      last = first;
    } else {
      if (!ReadSite(item.substr(0, dash), lastSite, &first, error) ||
          !ReadSite(item.substr(dash + 1), lastSite, &last, error)) {
        return false;
      }
      if (last < first) {
        *error = "the range '" + item + "' ends below its start";
        return false;
      }
    }
    for (int s = first; s <= last; s++) chosen.insert(s);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  sites->assign(chosen.begin(), chosen.end());
  return true;
}

void WriteProfileTable(FILE* file, const ProfileGrid_& grid) {
  fputs("rate\tclass1_freq\tlnl\n", file);
  for (std::size_t i = 0; i < grid.rates.size(); i++) {
    for (std::size_t j = 0; j < grid.freqs.size(); j++) {
      fprintf(file, "%.17g\t%.17g\t%.17g\n", grid.rates[i], grid.freqs[j],
              grid.lnl[i * grid.freqs.size() + j]);
    }
  }
}

namespace {

// The viridis colour map at eleven evenly spaced stops, from dark purple
// through blue and green to yellow: lightness rises evenly along it, and it
// reads the same to the common forms of colour blindness and in grey.
constexpr int kViridis[11][3] = {{68, 1, 84},    {72, 36, 117},  {65, 68, 135},  {53, 95, 141},
                                 {42, 120, 142}, {33, 145, 140}, {34, 168, 132}, {68, 191, 112},
                                 {122, 209, 81}, {189, 223, 38}, {253, 231, 37}};

// Blends linearly between the two nearest stops: t = 0.25 falls halfway between stops 2 and 3 and
// gives 59, 82, 138. The negated test also turns a NaN into 0, which the cast to int below could
// not handle.
std::string Viridis(double t) {
  if (!(t > 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  const double at = t * 10.0;
  // At t = 1 the position is 10; holding the lower stop at 9 gives a weight of 1, which lands
  // exactly on the last stop without reading beyond the table.
  const int low = std::min(static_cast<int>(at), 9);
  const double w = at - low;
  int rgb[3];
  for (int c = 0; c < 3; c++) {
    rgb[c] = static_cast<int>(
        std::lround(kViridis[low][c] + w * (kViridis[low + 1][c] - kViridis[low][c])));
  }
  return SvgColour(rgb[0], rgb[1], rgb[2]);
}

constexpr double kLeft = 80.0;
constexpr double kTop = 60.0;
constexpr double kPlotWidth = 440.0;
constexpr double kPlotHeight = 400.0;
constexpr double kScaleGap = 30.0;
constexpr double kScaleWidth = 18.0;
constexpr int kScaleBands = 50;
constexpr double kFloor = 20.0;  // the scale runs from the maximum down by this much

}  // namespace

// Later shapes cover earlier ones in SVG, so the cells come first, then the region's border, the
// cross and the axes. The grid must hold one log-likelihood for each pair of rate and frequency.
void DrawProfile(FILE* file, const ProfileGrid_& grid, const std::string& title) {
  const int nr = static_cast<int>(grid.rates.size());
  const int nf = static_cast<int>(grid.freqs.size());
  const double width = kLeft + kPlotWidth + kScaleGap + kScaleWidth + 110.0;
  const double height = kTop + kPlotHeight + 90.0;
  SvgBegin(file, width, height, title);
  SvgText(file, kLeft, 28.0, title, 14.0);
  // With a strict comparison from minus infinity, points at minus infinity or NaN are never
  // chosen, and best stays -1 if there is nothing else. Among equal maxima the first wins, that is
  // the lowest rate and then the lowest frequency.
  double top = -HUGE_VAL;
  int best = -1;
  for (int k = 0; k < nr * nf; k++) {
    if (grid.lnl[k] > top) {
      top = grid.lnl[k];
      best = k;
    }
  }
  // Leaving here also protects the divisions by nr and nf and the front and back calls further
  // down, which need a grid that is not empty. The picture is still closed properly.
  if (nr == 0 || nf == 0 || best < 0) {
    SvgText(file, kLeft, kTop + 20.0, "no point of the grid has a likelihood above 0", 12.0);
    SvgEnd(file);
    return;
  }
  const double cw = kPlotWidth / nf;
  const double ch = kPlotHeight / nr;
  auto cellX = [&](int j) { return kLeft + j * cw; };
  // SVG heights grow downwards, so row 0, the lowest rate, is placed at the bottom by counting i +
  // 1 cell heights up from the lower edge.
  auto cellY = [&](int i) { return kTop + kPlotHeight - (i + 1) * ch; };  // top edge
  // Cells beyond the grid count as outside, which closes the outline where the region meets the
  // edge of the plot. With a maximum of -100, points down to -102.9957 are inside.
  auto inRegion = [&](int i, int j) {
    return i >= 0 && j >= 0 && i < nr && j < nf && grid.lnl[i * nf + j] >= top - kJointDrop;
  };
  for (int i = 0; i < nr; i++) {
    for (int j = 0; j < nf; j++) {
      const double relative = grid.lnl[i * nf + j] - top;
      // A drop of 5 below the maximum gives 1 - 5/20 = 0.75 on the colour scale, and drops of 20
      // or more share the darkest colour. The extra 0.05 makes neighbours overlap, so that no thin
      // gaps show between them.
      SvgRect(file, cellX(j), cellY(i), cw + 0.05, ch + 0.05, Viridis(1.0 + relative / kFloor));
    }
  }
  // The border of the 95 % region: every cell edge between a cell inside and
  // one outside (or the edge of the grid).
  const std::string border = "#000000";
  for (int i = 0; i < nr; i++) {
    for (int j = 0; j < nf; j++) {
      if (!inRegion(i, j)) continue;
      const double x0 = cellX(j);
      const double x1 = cellX(j + 1);
      const double yTop = cellY(i);
      const double yBottom = cellY(i) + ch;
      // Row i + 1 lies above row i in the picture, hence the top edge here. Only inside cells
      // draw, so an edge shared with an outside cell is drawn once.
      if (!inRegion(i + 1, j)) SvgLine(file, x0, yTop, x1, yTop, border, 1.5);
      if (!inRegion(i - 1, j)) SvgLine(file, x0, yBottom, x1, yBottom, border, 1.5);
      if (!inRegion(i, j - 1)) SvgLine(file, x0, yTop, x0, yBottom, border, 1.5);
      if (!inRegion(i, j + 1)) SvgLine(file, x1, yTop, x1, yBottom, border, 1.5);
    }
  }
  // The maximum: a cross at the centre of its cell.
  const int bi = best / nf;
  const int bj = best % nf;
  const double mx = cellX(bj) + cw / 2.0;
  const double my = cellY(bi) + ch / 2.0;
  SvgLine(file, mx - 6.0, my, mx + 6.0, my, "#d62728", 2.0);
  SvgLine(file, mx, my - 6.0, mx, my + 6.0, "#d62728", 2.0);

  const std::string ink = "#000000";
  SvgLine(file, kLeft, kTop + kPlotHeight, kLeft + kPlotWidth, kTop + kPlotHeight, ink, 1.0);
  SvgLine(file, kLeft, kTop, kLeft, kTop + kPlotHeight, ink, 1.0);
  // Frequency ticks at 0.1, 0.2, ... 0.9, placed by value.
  const double f0 = grid.freqs.front();
  const double f1 = grid.freqs.back();
  // Cells are centred on their grid values, so the first and last frequencies sit half a cell in
  // from the plot's sides. On the 0.01 to 0.99 axis, 0.5 falls at the plot's middle, x = 300.
  // Ticks match the cells only if the frequencies are evenly spaced.
  auto freqX = [&](double f) {
    return nf > 1 ? kLeft + cw / 2.0 + (f - f0) / (f1 - f0) * (kPlotWidth - cw) : kLeft + cw / 2.0;
  };
  for (int k = 1; k <= 9; k++) {
    const double f = k / 10.0;
    if (f < f0 || f > f1) continue;
    const double x = freqX(f);
    SvgLine(file, x, kTop + kPlotHeight, x, kTop + kPlotHeight + 4.0, ink, 1.0);
    SvgText(file, x, kTop + kPlotHeight + 16.0, SvgNumber("%.1f", f), 10.0, "middle");
  }
  SvgText(file, kLeft + kPlotWidth / 2.0, kTop + kPlotHeight + 36.0, "class-1 frequency", 12.0,
          "middle");
  // Rate ticks at every power of ten, placed on the log scale.
  const double r0 = std::log10(grid.rates.front());
  const double r1 = std::log10(grid.rates.back());
  // The small margin keeps a power of ten at the end of the range when rounding puts its logarithm
  // just inside: -2.9999999999 would otherwise round up to -2 and lose the tick for 1e-3. The
  // rates must be above 0 for their logarithms to be finite.
  for (int e = static_cast<int>(std::ceil(r0 - 1e-9)); e <= static_cast<int>(std::floor(r1 + 1e-9));
       e++) {
    // Uses the same half-cell inset as the frequency axis. A single row has r1 equal to r0, so it
    // is handled apart to avoid dividing by 0.
    const double y = nr > 1
                         ? kTop + kPlotHeight - ch / 2.0 - (e - r0) / (r1 - r0) * (kPlotHeight - ch)
                         : kTop + kPlotHeight - ch / 2.0;
    SvgLine(file, kLeft - 4.0, y, kLeft, y, ink, 1.0);
    const std::string label =
        e >= 0 ? SvgNumber("%.0f", std::pow(10.0, e)) : "1e" + std::to_string(e);
    SvgText(file, kLeft - 6.0, y + 3.5, label, 10.0, "end");
  }
  SvgText(file, 20.0, kTop + kPlotHeight / 2.0, "rate (log scale)", 12.0, "middle", -90.0);
  // The colour scale.
  const double sx = kLeft + kPlotWidth + kScaleGap;
  const double bh = kPlotHeight / kScaleBands;
  for (int b = 0; b < kScaleBands; b++) {
    // Each band takes the colour at its middle, from 0.01 for the lowest to 0.99 for the highest.
    SvgRect(file, sx, kTop + kPlotHeight - (b + 1) * bh, kScaleWidth, bh + 0.05,
            Viridis((b + 0.5) / kScaleBands));
  }
  for (int k = 0; k <= 4; k++) {
    const double y = kTop + kPlotHeight * k / 4.0;
    const double value = -kFloor * k / 4.0;
    SvgLine(file, sx + kScaleWidth, y, sx + kScaleWidth + 3.0, y, ink, 1.0);
    // The lowest label says "or below" because Viridis gives everything under the floor the same
    // colour.
    SvgText(file, sx + kScaleWidth + 5.0, y + 3.5,
            k < 4 ? SvgNumber("%.0f", value) : SvgNumber("%.0f or below", value), 10.0);
  }
  SvgText(file, sx + kScaleWidth + 80.0, kTop + kPlotHeight / 2.0,
          "log-likelihood below the maximum", 11.0, "middle", 90.0);
  // What the marks mean.
  const double ly = kTop + kPlotHeight + 58.0;
  SvgLine(file, kLeft, ly - 4.0, kLeft + 12.0, ly - 4.0, "#d62728", 2.0);
  SvgLine(file, kLeft + 6.0, ly - 10.0, kLeft + 6.0, ly + 2.0, "#d62728", 2.0);
  // These are the values of the best grid point; the surface's true peak may lie between points,
  // so a finer grid can move them.
  SvgText(file, kLeft + 18.0, ly,
          "maximum of the grid: rate " + SvgNumber("%.4g", grid.rates[bi]) +
              ", class-1 frequency " + SvgNumber("%.2f", grid.freqs[bj]) + ", log-likelihood " +
              SvgNumber("%.3f", top),
          10.0);
  SvgRect(file, kLeft, ly + 10.0, 12.0, 8.0, Viridis(1.0));
  SvgLine(file, kLeft, ly + 10.0, kLeft + 12.0, ly + 10.0, "#000000", 1.0);
  SvgText(file, kLeft + 18.0, ly + 18.0,
          "outlined: 95 % region, within " + SvgNumber("%.2f", kJointDrop) +
              " of the maximum (both values unknown)",
          10.0);
  SvgEnd(file);
}

}  // namespace talwick
