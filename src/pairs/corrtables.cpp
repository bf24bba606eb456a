#include "pairs/corrtables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "base/fatal.h"

namespace talwick {

namespace {

constexpr int kMaxLine = 1024;

bool ParseLine(const char* text, CorrLine_* line) {
  int used = 0;
  const int read = std::sscanf(
      text,
      "%d %d fstHeli %d; secHeli %d; Distance %lf;BASIC %lf %d; GOB %lf %d; DeltaLnL %lf; Combo "
      "LnL %lf; New LnL %lf;%n",
      &line->site1, &line->site2, &line->helix1, &line->helix2, &line->distance, &line->basic,
      &line->basicCount, &line->gob, &line->gobCount, &line->improvement, &line->startLnL,
      &line->fittedLnL, &used);
  if (read != 12 || used == 0) return false;
  const char* rest = text + used;
  while (*rest == ' ') rest++;
  if (*rest == '\n' || *rest == '\0') return true;
  int tail = 0;
  const int values = std::sscanf(rest, "Freqs: %lf %lf %lf %lf ;Rates: %lf %lf %lf %lf;%n",
                                 &line->pi[0], &line->pi[1], &line->pi[2], &line->pi[3],
                                 &line->rates[0], &line->rates[1], &line->rates[2],
                                 &line->rates[3], &tail);
  if (values != 8 || tail == 0) return false;
  rest += tail;
  while (*rest == ' ') rest++;
  line->fitted = true;
  return *rest == '\n' || *rest == '\0';
}

// A colour between white (0) and the given colour (1).
void Shade(double fraction, int red, int green, int blue, char* out, size_t size) {
  if (!(fraction > 0.0)) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const auto mix = [fraction](int full) {
    return static_cast<int>(std::lround(255.0 + (full - 255.0) * fraction));
  };
  std::snprintf(out, size, "#%02x%02x%02x", mix(red), mix(green), mix(blue));
}

constexpr int kImprovementColour[3] = {178, 24, 43};  // deep red
constexpr int kDistanceColour[3] = {33, 102, 172};    // deep blue

}  // namespace

std::vector<CorrLine_> ReadCorrs(FILE* in, const char* fileName) {
  std::vector<CorrLine_> lines;
  char text[kMaxLine];
  int number = 0;
  while (std::fgets(text, sizeof text, in) != nullptr) {
    number++;
    if (std::strchr(text, '\n') == nullptr && !std::feof(in)) {
      FatalExit(kExitFailure, stderr, "%s, line %d: longer than %d characters.\n", fileName,
                number, kMaxLine - 2);
    }
    CorrLine_ line;
    if (!ParseLine(text, &line)) {
      FatalExit(kExitFailure, stderr, "%s, line %d: not a line of the pair report: %s", fileName,
                number, text);
    }
    lines.push_back(line);
  }
  return lines;
}

void WriteCorrsTable(FILE* out, const std::vector<CorrLine_>& lines) {
  fputs(
      "site_i\tsite_j\thelix_i\thelix_j\tdistance\tbasic\tbasic_count\tgob\tgob_count\t"
      "delta_lnl\tstart_lnl\tfitted_lnl\tpi0\tpi1\tpi2\tpi3\tr0\tr1\tr2\tr3\n",
      out);
  for (const CorrLine_& l : lines) {
    fprintf(out, "%d\t%d\t%d\t%d\t%f\t%f\t%d\t%f\t%d\t%f\t%f\t%f", l.site1, l.site2, l.helix1,
            l.helix2, l.distance, l.basic, l.basicCount, l.gob, l.gobCount, l.improvement,
            l.startLnL, l.fittedLnL);
    if (l.fitted) {
      for (double pi : l.pi) fprintf(out, "\t%f", pi);
      for (double rate : l.rates) fprintf(out, "\t%f", rate);
    } else {
      fputs("\t\t\t\t\t\t\t\t", out);
    }
    fputs("\n", out);
  }
}

void WriteCorrsPicture(FILE* out, const std::vector<CorrLine_>& lines) {
  std::set<int> siteSet;
  double maxImprovement = 0.0;
  double maxDistance = 0.0;
  for (const CorrLine_& l : lines) {
    siteSet.insert(l.site1);
    siteSet.insert(l.site2);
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
  const double grid = cell * n;
  const double legendX = left + grid + 40.0;
  const double width = legendX + 150.0;
  const double height = std::max(top + grid + 60.0, 340.0);
  fprintf(out,
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
          "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"10\">\n",
          width, height, width, height);
  fprintf(out, "<rect x=\"0\" y=\"0\" width=\"%.0f\" height=\"%.0f\" fill=\"white\"/>\n", width,
          height);
  fprintf(out,
          "<text x=\"%.1f\" y=\"16\" font-size=\"12\">Correlated site pairs: DeltaLnL above the "
          "diagonal, distance below</text>\n",
          left);
  fprintf(out,
          "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
          "stroke=\"#999999\" stroke-width=\"0.5\"/>\n",
          left, top, grid, grid);
  // One cell of the grid: its place, its shade of the given deep colour and
  // the pair's value as a tooltip.
  auto cellAt = [&](int x, int y, double fraction, const int (&deep)[3], const CorrLine_& l,
                    const char* what, double value) {
    char colour[16];
    Shade(fraction, deep[0], deep[1], deep[2], colour, sizeof colour);
    fprintf(out,
            "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"><title>%d %d "
            "%s %f</title></rect>\n",
            left + x * cell, top + y * cell, cell, cell, colour, l.site1, l.site2, what, value);
  };
  for (const CorrLine_& l : lines) {
    const int a = position[l.site1];
    const int b = position[l.site2];
    const int row = std::min(a, b);
    const int column = std::max(a, b);
    if (row == column) continue;
    cellAt(column, row, maxImprovement > 0.0 ? l.improvement / maxImprovement : 0.0,
           kImprovementColour, l, "DeltaLnL", l.improvement);
    if (l.distance >= 0.0 && std::isfinite(l.distance)) {
      // Near pairs dark, far pairs light.
      cellAt(row, column, maxDistance > 0.0 ? 1.0 - l.distance / maxDistance : 1.0,
             kDistanceColour, l, "distance", l.distance);
    }
  }
  // Site numbers along both axes, thinned so labels do not overlap.
  const int every = std::max(1, static_cast<int>(std::ceil(12.0 / cell)));
  for (int k = 0; k < n; k += every) {
    const double centre = k * cell + cell / 2.0;
    fprintf(out, "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"end\" font-size=\"8\">%d</text>\n",
            left - 3.0, top + centre + 3.0, sites[k]);
    fprintf(out,
            "<text x=\"%.2f\" y=\"%.2f\" font-size=\"8\" transform=\"rotate(-90 %.2f "
            "%.2f)\">%d</text>\n",
            left + centre + 3.0, top - 3.0, left + centre + 3.0, top - 3.0, sites[k]);
  }
  fprintf(out, "<text x=\"%.2f\" y=\"%.2f\" text-anchor=\"middle\">site j</text>\n",
          left + grid / 2.0, top + grid + 20.0);
  fprintf(out,
          "<text x=\"15\" y=\"%.2f\" text-anchor=\"middle\" transform=\"rotate(-90 15 "
          "%.2f)\">site i</text>\n",
          top + grid / 2.0, top + grid / 2.0);
  // The two colour scales.
  struct Scale {
    const char* title;
    const int* rgb;
    double maximum;
    bool reversed;
    double y;
  };
  const Scale scales[2] = {{"DeltaLnL", kImprovementColour, maxImprovement, false, top},
                           {"distance", kDistanceColour, maxDistance, true, top + 150.0}};
  for (const Scale& s : scales) {
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", legendX, s.y, s.title);
    const int steps = 10;
    for (int k = 0; k < steps; k++) {
      const double fraction = (k + 0.5) / steps;
      char colour[16];
      Shade(s.reversed ? 1.0 - fraction : fraction, s.rgb[0], s.rgb[1], s.rgb[2], colour,
            sizeof colour);
      fprintf(out,
              "<rect x=\"%.1f\" y=\"%.1f\" width=\"16\" height=\"10\" fill=\"%s\" "
              "stroke=\"#cccccc\" stroke-width=\"0.3\"/>\n",
              legendX, s.y + 8.0 + k * 10.0, colour);
    }
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">0</text>\n", legendX + 20.0, s.y + 16.0);
    fprintf(out, "<text x=\"%.1f\" y=\"%.1f\">%.2f</text>\n", legendX + 20.0,
            s.y + 8.0 + steps * 10.0, s.maximum);
  }
  fputs("</svg>\n", out);
}

}  // namespace talwick
