// A small writer of SVG pictures: plain text on a C stream, one element per
// call, with the few shapes the pictures need.  Coordinates are in pixels
// from the top left corner.  Text is escaped, so any name can be written.
// It lies at the ground so that every folder that draws can use it.
#pragma once

#include <cstdio>
#include <string>

namespace talwick {

// An 8-bit colour as "#rrggbb".
std::string SvgColour(int red, int green, int blue);
// text as XML character data: the five XML special characters as entities,
// other control characters (which XML does not allow) as spaces, well-formed
// UTF-8 as it is, and every other byte from 0x80 up read as Latin-1 and
// written as a character reference ("Kin\xE9" gives "Kin&#xE9;"), so the
// result is well-formed whatever the encoding of the text.
std::string SvgEscape(const std::string& text);

// One number as the printf format gives it ("%.2f", "%g").
std::string SvgNumber(const char* format, double value);

// One element, written as it is built: SvgElement(file, "rect") writes
// "<rect", each Set adds an attribute in the order given (a text value is
// escaped; a number is written with the given decimals), and one of the
// ends closes it.  Every shape below is written through it.
class SvgElement {
 public:
  SvgElement(FILE* file, const char* tag);
  SvgElement(const SvgElement&) = delete;
  SvgElement& operator=(const SvgElement&) = delete;

  SvgElement& Set(const char* name, const std::string& value);
  SvgElement& Set(const char* name, double value, int decimals);

  // "/>": an element without content.
  void End();
  // ">": children follow, and the caller writes "</tag>" (SvgEnd for the
  // picture itself).
  void Open();
  // Character data and the end tag.
  void Text(const std::string& text);
  // A <title> child (a tooltip in a viewer) and the end tag.
  void Tooltip(const std::string& title);

 private:
  FILE* file_;
  const char* tag_;
};

// Opens the picture (with a white background) and closes it.
void SvgBegin(FILE* file, double width, double height, const std::string& title);
void SvgEnd(FILE* file);

void SvgRect(FILE* file, double x, double y, double width, double height, const std::string& fill);
void SvgLine(FILE* file, double x1, double y1, double x2, double y2, const std::string& stroke,
             double strokeWidth);
// anchor is "start", "middle" or "end"; rotate turns the text about its
// anchor point (degrees, 0 for none).
void SvgText(FILE* file, double x, double y, const std::string& text, double size,
             const char* anchor = "start", double rotate = 0.0);

}  // namespace talwick
