#include "surfaces/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/svg.h"

namespace talwick {

namespace {

// ---- heat map ----

// A ramp from dark blue through green to yellow; t runs from 0 to 1.
std::string Ramp(double t) {
  static const int kStops[5][3] = {
      {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  if (!(t > 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  const double at = t * 4.0;
  const int low = std::min(static_cast<int>(at), 3);
  const double w = at - low;
  int rgb[3];
  for (int c = 0; c < 3; c++) {
    rgb[c] =
        static_cast<int>(std::lround(kStops[low][c] + w * (kStops[low + 1][c] - kStops[low][c])));
  }
  return SvgColour(rgb[0], rgb[1], rgb[2]);
}

constexpr double kLeft = 70.0;
constexpr double kTop = 50.0;
constexpr double kPlotWidth = 440.0;
constexpr double kPlotHeight = 402.0;
constexpr double kScaleGap = 30.0;
constexpr double kScaleWidth = 18.0;
constexpr int kScaleBands = 50;
constexpr int kDecades = 4;  // the colour scale spans four powers of ten

// The position of a share on the colour scale: logarithmic over kDecades
// powers of ten below the largest share; 0 and anything smaller at the bottom.
double Shade(double share, double top) {
  if (!(top > 0.0) || !(share > 0.0)) return 0.0;
  const double t = (std::log10(share / top) + kDecades) / kDecades;
  return t < 0.0 ? 0.0 : t;
}

// ---- tree ----

constexpr double kRowHeight = 16.0;
constexpr double kTreeWidth = 560.0;
constexpr double kLabelGap = 5.0;
constexpr double kCharWidth = 6.6;  // width of a character of the labels, roughly

// The neighbours drawn below node, in the tree writer's order.
std::vector<const TreeNode_*> Below(const TreeNode_* node, const TreeNode_* from) {
  std::vector<const TreeNode_*> out;
  for (const TreeNode_* next : {node->up, node->left, node->right}) {
    if (next != nullptr && next != from) out.push_back(next);
  }
  return out;
}

double DrawnLength(const TreeNode_* a, const TreeNode_* b) {
  const double length = getdist(a, b);
  return IsSet(length) && length > 0.0 ? length : 0.0;
}

struct Placed {
  const TreeNode_* node;
  const TreeNode_* from;
  double x;  // distance from the handle
  double y;  // row
  double firstY;
  double lastY;
  bool tip;
};

// Places node and everything below it; returns the node's row.
double Place(const TreeNode_* node, const TreeNode_* from, double x, int* rows,
             std::vector<Placed>* placed) {
  const std::size_t me = placed->size();
  placed->push_back({node, from, x, 0.0, 0.0, 0.0, false});
  const std::vector<const TreeNode_*> below =
      from != nullptr && IsTip(node) ? std::vector<const TreeNode_*>() : Below(node, from);
  if (below.empty()) {
    const double y = (*rows)++;
    (*placed)[me].y = (*placed)[me].firstY = (*placed)[me].lastY = y;
    (*placed)[me].tip = true;
    return y;
  }
  double first = 0.0;
  double last = 0.0;
  for (std::size_t k = 0; k < below.size(); k++) {
    const double y = Place(below[k], node, x + DrawnLength(below[k], node), rows, placed);
    if (k == 0) first = y;
    last = y;
  }
  (*placed)[me].firstY = first;
  (*placed)[me].lastY = last;
  (*placed)[me].y = (first + last) / 2.0;
  return (*placed)[me].y;
}

// The picture's colour of a class of the tree writer's scale (ColourOfChange),
// in order of lc - lnc: a diverging scale, purple where no change on the
// branch is the more likely, orange where a change is, and grey in the middle
// where the two are within 10/9 of each other.  Its colours come from a scale
// made to be told apart by readers with every common form of colour blindness
// and to keep its order in grey.
struct ChangeClass {
  int colour;         // the tree writer's class
  const char* shade;  // the picture's colour
  double low, high;   // its range of lc - lnc (infinite at the ends)
};

std::vector<ChangeClass> ChangeClasses() {
  auto bound = [](int k) { return 10.0 * k / 9.0; };
  const double below = -HUGE_VAL;
  const double above = HUGE_VAL;
  return {
      {0, "#2d004b", below, -bound(4)},     {1, "#542788", -bound(4), -bound(3)},
      {2, "#8073ac", -bound(3), -bound(2)}, {3, "#b2abd2", -bound(2), -bound(1)},
      {4, "#bababa", -bound(1), 0.0},       {6, "#bababa", 0.0, bound(1)},
      {9, "#fdb863", bound(1), bound(2)},   {12, "#f59e3c", bound(2), bound(3)},
      {15, "#e08214", bound(3), bound(4)},  {18, "#c96a0e", bound(4), bound(5)},
      {21, "#b35806", bound(5), bound(6)},  {24, "#994a07", bound(6), bound(7)},
      {20, "#7f3b08", bound(7), above},
  };
}

std::string BranchColour(const TreeNode_* a, const TreeNode_* b) {
  const int colour = getcolor(a, b);
  for (const ChangeClass& c : ChangeClasses()) {
    if (c.colour == colour) return c.shade;
  }
  return "#bababa";  // a branch with no measure of change
}

std::string Range(double low, double high) {
  char text[64];
  if (std::isinf(low)) {
    snprintf(text, sizeof text, "%.2f or below", high);
  } else if (std::isinf(high)) {
    snprintf(text, sizeof text, "%.2f or above", low);
  } else {
    snprintf(text, sizeof text, "%.2f to %.2f", low, high);
  }
  return text;
}

}  // namespace

void DrawSurface(FILE* file, const SurfaceGrid_& grid, const std::string& title) {
  const int nr = static_cast<int>(grid.rates.size());
  const int nf = static_cast<int>(grid.freqs.size());
  const double width = kLeft + kPlotWidth + kScaleGap + kScaleWidth + 100.0;
  const double height = kTop + kPlotHeight + 60.0;
  SvgBegin(file, width, height, title);
  SvgText(file, kLeft, 28.0, title, 14.0);
  if (nr == 0 || nf == 0) {
    SvgEnd(file);
    return;
  }
  // Each cell shows its share of the whole surface.
  double total = 0.0;
  for (const double value : grid.values) total += value;
  std::vector<double> share(grid.values.size(), 0.0);
  double top = 0.0;
  for (std::size_t k = 0; k < share.size(); k++) {
    share[k] = total > 0.0 ? grid.values[k] / total : 0.0;
    if (share[k] > top) top = share[k];
  }
  const double cw = kPlotWidth / nf;
  const double ch = kPlotHeight / nr;
  for (int i = 0; i < nr; i++) {
    const double y = kTop + kPlotHeight - (i + 1) * ch;
    for (int j = 0; j < nf; j++) {
      const double t = Shade(share[static_cast<std::size_t>(i) * nf + j], top);
      SvgRect(file, kLeft + j * cw, y, cw + 0.05, ch + 0.05, Ramp(t));
    }
  }
  const std::string ink = "#000000";
  SvgLine(file, kLeft, kTop + kPlotHeight, kLeft + kPlotWidth, kTop + kPlotHeight, ink, 1.0);
  SvgLine(file, kLeft, kTop, kLeft, kTop + kPlotHeight, ink, 1.0);
  // frequency ticks at every other column
  for (int j = 0; j < nf; j += 2) {
    const double x = kLeft + (j + 0.5) * cw;
    SvgLine(file, x, kTop + kPlotHeight, x, kTop + kPlotHeight + 4.0, ink, 1.0);
    SvgText(file, x, kTop + kPlotHeight + 16.0, SvgNumber("%.2f", grid.freqs[j]), 10.0, "middle");
  }
  SvgText(file, kLeft + kPlotWidth / 2.0, kTop + kPlotHeight + 36.0, "class-1 frequency", 12.0,
          "middle");
  // about five rate ticks
  const int every = std::max(1, (nr - 1) / 5);
  for (int i = 0; i < nr; i += every) {
    const double y = kTop + kPlotHeight - (i + 0.5) * ch;
    SvgLine(file, kLeft - 4.0, y, kLeft, y, ink, 1.0);
    SvgText(file, kLeft - 6.0, y + 3.5, SvgNumber("%.2f", grid.rates[i]), 10.0, "end");
  }
  SvgText(file, 18.0, kTop + kPlotHeight / 2.0, "rate", 12.0, "middle", -90.0);
  // the colour scale
  const double sx = kLeft + kPlotWidth + kScaleGap;
  const double bh = kPlotHeight / kScaleBands;
  for (int b = 0; b < kScaleBands; b++) {
    SvgRect(file, sx, kTop + kPlotHeight - (b + 1) * bh, kScaleWidth, bh + 0.05,
            Ramp((b + 0.5) / kScaleBands));
  }
  for (int decade = 0; decade <= kDecades; decade++) {
    const double y = kTop + kPlotHeight * decade / kDecades;
    const double value = top * std::pow(10.0, -decade);
    SvgLine(file, sx + kScaleWidth, y, sx + kScaleWidth + 3.0, y, ink, 1.0);
    SvgText(file, sx + kScaleWidth + 5.0, y + 3.5,
            decade < kDecades ? SvgNumber("%.2g", value) : "0 - " + SvgNumber("%.2g", value), 10.0);
  }
  SvgText(file, sx + kScaleWidth + 58.0, kTop + kPlotHeight / 2.0, "share of the surface", 11.0,
          "middle", 90.0);
  SvgEnd(file);
}

namespace {

// A tip's name and the residue it holds at the site.
std::string TipLabel(const TreeNode_* node, int site) {
  std::string label = node->name;
  if (node->seq != nullptr) {
    label += "  ";
    label += node->seq[site];
  }
  return label;
}

}  // namespace

void DrawColouredTree(FILE* file, const TreeNode_* node, int site) {
  const std::string title = "Site " + std::to_string(site) + ": change of state on each branch";
  // A tip handle is drawn from its neighbour, as the tree writer writes it.
  if (node != nullptr && IsTip(node) && node->up != nullptr) node = node->up;
  std::vector<Placed> placed;
  int rows = 0;
  if (node != nullptr) Place(node, nullptr, 0.0, &rows, &placed);
  double depth = 0.0;
  std::size_t longest = 0;
  for (const Placed& p : placed) {
    depth = std::max(depth, p.x);
    if (p.tip) longest = std::max(longest, TipLabel(p.node, site).size());
  }
  const double scale = depth > 0.0 ? kTreeWidth / depth : 0.0;
  const double left = 20.0;
  const double top = 50.0;
  const double labels = kLabelGap + kCharWidth * static_cast<double>(longest) + 20.0;
  const double legendX = left + kTreeWidth + labels;
  const double width = legendX + 340.0;
  const double treeHeight = std::max(1, rows) * kRowHeight;
  const double legendHeight = 22.0 * kRowHeight;
  const double height = top + std::max(treeHeight, legendHeight) + 60.0;
  SvgBegin(file, width, height, title);
  SvgText(file, left, 28.0, title, 14.0);
  auto X = [&](double x) { return left + x * scale; };
  auto Y = [&](double y) { return top + (y + 0.5) * kRowHeight; };
  const std::string grey = "#555555";
  for (const Placed& p : placed) {
    if (!p.tip && p.firstY != p.lastY) {
      SvgLine(file, X(p.x), Y(p.firstY), X(p.x), Y(p.lastY), grey, 1.0);
    }
    if (p.from != nullptr) {
      const Placed* parent = nullptr;
      for (const Placed& q : placed) {
        if (q.node == p.from) parent = &q;
      }
      const double x0 = parent != nullptr ? parent->x : 0.0;
      SvgLine(file, X(x0), Y(p.y), X(p.x), Y(p.y), BranchColour(p.node, p.from), 3.0);
    }
    if (p.tip) SvgText(file, X(p.x) + kLabelGap, Y(p.y) + 4.0, TipLabel(p.node, site), 11.0);
  }
  // scale bar: a tenth of the deepest tip, rounded to one significant digit
  if (depth > 0.0) {
    const double raw = depth / 5.0;
    const double unit = std::pow(10.0, std::floor(std::log10(raw)));
    const double bar = std::floor(raw / unit) * unit;
    const double y = top + treeHeight + 25.0;
    SvgLine(file, left, y, left + bar * scale, y, "#000000", 1.5);
    SvgText(file, left + bar * scale + 6.0, y + 4.0, SvgNumber("%g", bar), 10.0);
  }
  // The legend: what the colours mean, in words and in numbers.
  const std::vector<ChangeClass> classes = ChangeClasses();
  SvgText(file, legendX, top + 4.0, "lc - lnc: log-likelihood of the site", 12.0);
  SvgText(file, legendX, top + 4.0 + kRowHeight, "with a change on the branch (lc)", 12.0);
  SvgText(file, legendX, top + 4.0 + 2 * kRowHeight, "minus that with none (lnc)", 12.0);
  double y = top + 4.0 * kRowHeight;
  SvgText(file, legendX, y, "a change on this branch is more likely than none", 11.0);
  for (auto k = classes.size(); k-- > 0;) {
    const ChangeClass& c = classes[k];
    if (c.colour == 4 || c.colour == 6) continue;  // the grey middle, below
    if (c.low < 0.0) break;
    y += kRowHeight;
    SvgRect(file, legendX, y - 6.0, 24.0, 8.0, c.shade);
    SvgText(file, legendX + 30.0, y + 2.0, Range(c.low, c.high), 10.0);
  }
  y += kRowHeight * 1.5;
  SvgRect(file, legendX, y - 6.0, 24.0, 8.0, "#bababa");
  SvgText(file, legendX + 30.0, y + 2.0, Range(-10.0 / 9.0, 10.0 / 9.0) + ": about as likely",
          10.0);
  y += kRowHeight * 1.5;
  SvgText(file, legendX, y, "no change on this branch is more likely than a change", 11.0);
  for (auto k = classes.size(); k-- > 0;) {
    const ChangeClass& c = classes[k];
    if (c.high > 0.0 || c.colour == 4) continue;
    y += kRowHeight;
    SvgRect(file, legendX, y - 6.0, 24.0, 8.0, c.shade);
    SvgText(file, legendX + 30.0, y + 2.0, Range(c.low, c.high), 10.0);
  }
  SvgEnd(file);
}

void WriteSurfacePicture(const char* fileName, const SurfaceGrid_& grid, const std::string& title) {
  PendingOutput_ output;
  DrawSurface(begin_output(&output, fileName), grid, title);
  finish_output(&output);
}

void WriteTreePicture(const char* fileName, const TreeNode_* node, int site) {
  PendingOutput_ output;
  DrawColouredTree(begin_output(&output, fileName), node, site);
  finish_output(&output);
}

}  // namespace talwick
