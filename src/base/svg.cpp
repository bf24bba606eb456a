/*
 * Writes SVG elements straight to a C stream, so no picture is kept in memory and an element
 * cannot be changed once written. The SvgElement constructor starts the tag, Set calls add
 * attributes, and one of End, Open, Text or Tooltip closes the start tag, after which no Set may
 * follow. The shape functions chain these calls, and SvgBegin leaves the svg element open until
 * SvgEnd. Attribute strings and text pass through SvgEscape, which asks Utf8Length whether a high
 * byte starts a valid character.
 */
#include "base/svg.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace talwick {

namespace {

int Channel(int value) {
  return std::clamp(value, 0, 255);
}

}  // namespace

std::string SvgColour(int red, int green, int blue) {
  // Clamped channels take two hex digits each (300 gives ff, -5 gives 00), so the colour and its
  // end byte fill the 8 characters exactly.
  char text[8];
  snprintf(text, sizeof text, "#%02x%02x%02x", Channel(red), Channel(green), Channel(blue));
  return text;
}

namespace {

bool Continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text[at] of a character
// XML allows, or 0.  Overlong forms, surrogates, values above U+10FFFF and
// the non-characters U+FFFE and U+FFFF are not taken.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const std::size_t left = text.size() - at;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char b0 = byte(0);
  // C0 and C1 could only start overlong forms, so two-byte leads begin at C2. The remaining length
  // is tested before byte(1) is read.
  if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && Continuation(byte(1)) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3 || !Continuation(byte(1)) || !Continuation(byte(2))) return 0;
    if (b0 == 0xE0 && byte(1) < 0xA0) return 0;                      // overlong
    if (b0 == 0xED && byte(1) > 0x9F) return 0;                      // a surrogate
    if (b0 == 0xEF && byte(1) == 0xBF && byte(2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4 || !Continuation(byte(1)) || !Continuation(byte(2)) || !Continuation(byte(3))) {
      return 0;
    }
    if (b0 == 0xF0 && byte(1) < 0x90) return 0;  // overlong
    if (b0 == 0xF4 && byte(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  // Among high bytes this leaves 80 to C1 and F5 to FF, which cannot start a character.
  return 0;
}

}  // namespace

std::string SvgEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        // Tab, line feed and carriage return, which XML does allow, become spaces here as well.
        if (byte < 0x20) {
          // Control characters are not allowed in XML text.
          out += ' ';
        } else if (byte >= 0x80) {
          const std::size_t length = Utf8Length(text, at);
          if (length > 0) {
            // The whole sequence is copied and at moves past it; continue skips the at++ below,
            // which steps over a single byte in the other cases.
            out.append(text, at, length);
            at += length;
            continue;
          }
          // A byte that starts no well-formed UTF-8 character is taken as
          // Latin-1.
          char ref[8];
          // The longest reference, "&#xFF;", takes 7 of the 8 characters with its end byte.
          snprintf(ref, sizeof ref, "&#x%X;", byte);
          out += ref;
        } else {
          out += c;
        }
      }
    }
    at++;
  }
  return out;
}

std::string SvgNumber(const char* format, double value) {
  char text[64];
  // The format must take exactly one double; a result longer than 63 characters is cut.
  snprintf(text, sizeof text, format, value);
  return text;
}

// tag_ keeps the pointer, not a copy, so the tag text must outlive the element: Text and Tooltip
// write it again as the end tag.
SvgElement::SvgElement(FILE* file, const char* tag) : file_(file), tag_(tag) {
  fprintf(file_, "<%s", tag_);
}

SvgElement& SvgElement::Set(const char* name, const std::string& value) {
  fprintf(file_, " %s=\"%s\"", name, SvgEscape(value).c_str());
  return *this;
}

SvgElement& SvgElement::Set(const char* name, double value, int decimals) {
  fprintf(file_, " %s=\"%.*f\"", name, decimals, value);
  return *this;
}

void SvgElement::End() {
  fputs("/>\n", file_);
}

void SvgElement::Open() {
  fputs(">\n", file_);
}

void SvgElement::Text(const std::string& text) {
  fprintf(file_, ">%s</%s>\n", SvgEscape(text).c_str(), tag_);
}

void SvgElement::Tooltip(const std::string& title) {
  fprintf(file_, "><title>%s</title></%s>\n", SvgEscape(title).c_str(), tag_);
}

void SvgBegin(FILE* file, double width, double height, const std::string& title) {
  fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", file);
  SvgElement(file, "svg")
      .Set("xmlns", "http://www.w3.org/2000/svg")
      .Set("width", width, 0)
      .Set("height", height, 0)
      .Set("viewBox", "0 0 " + SvgNumber("%.0f", width) + " " + SvgNumber("%.0f", height))
      .Set("font-family", "sans-serif")
      .Open();
  SvgElement(file, "title").Text(title);
  // SVG paints in document order, so the background goes out before any shape.
  SvgElement(file, "rect")
      .Set("x", 0.0, 0)
      .Set("y", 0.0, 0)
      .Set("width", width, 0)
      .Set("height", height, 0)
      .Set("fill", "#ffffff")
      .End();
}

void SvgEnd(FILE* file) {
  fputs("</svg>\n", file);
}

void SvgRect(FILE* file, double x, double y, double width, double height, const std::string& fill) {
  SvgElement(file, "rect")
      .Set("x", x, 2)
      .Set("y", y, 2)
      .Set("width", width, 2)
      .Set("height", height, 2)
      .Set("fill", fill)
      .End();
}

void SvgLine(FILE* file, double x1, double y1, double x2, double y2, const std::string& stroke,
             double strokeWidth) {
  SvgElement(file, "line")
      .Set("x1", x1, 2)
      .Set("y1", y1, 2)
      .Set("x2", x2, 2)
      .Set("y2", y2, 2)
      .Set("stroke", stroke)
      .Set("stroke-width", strokeWidth, 1)
      .Set("stroke-linecap", "square")
      .End();
}

void SvgText(FILE* file, double x, double y, const std::string& text, double size,
             const char* anchor, double rotate) {
  SvgElement element(file, "text");
  element.Set("x", x, 2).Set("y", y, 2).Set("font-size", size, 1).Set("text-anchor", anchor);
  if (rotate != 0.0) {
    // Turning about (x, y) itself keeps the anchor in place: -90 at (10, 20) gives "rotate(-90.0
    // 10.00 20.00)".
    element.Set("transform", "rotate(" + SvgNumber("%.1f", rotate) + " " + SvgNumber("%.2f", x) +
                                 " " + SvgNumber("%.2f", y) + ")");
  }
  element.Text(text);
}

}  // namespace talwick
