// The SVG writer: names of any encoding written so that the picture stays
// well-formed XML, with UTF-8 kept as the characters it is.
#include "base/svg.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace talwick;

namespace {

// Checks that names and attributes reach an SVG picture as well-formed XML. The first test gives
// SvgEscape single strings, valid and broken UTF-8 among them. The second writes a whole picture
// and has Python's XML parser read the names back. The third compares the exact text of single
// elements. The latter two write to a memory stream, whose text and size may be used only after
// fclose and whose buffer the test must free.
TEST(SvgEscape, KeepsUtf8AndReadsOtherBytesAsLatin1) {
  struct Case {
    const char* what;
    std::string text;
    std::string want;
  };
  // Valid UTF-8 is copied, and a byte that belongs to no valid sequence becomes a reference to its
  // own value. In "\xE2\x82z" the first byte calls for two continuation bytes but only one
  // follows, so E2 and 82 are written separately and z stays as it is. The last two cases lie on
  // either side of a rule: U+FFFF is well encoded but not allowed in XML, while U+10FFFD is.
  const Case cases[] = {
      {"plain", "HUMAN/1-20", "HUMAN/1-20"},
      {"markup", "a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"control characters", "a\tb\nc", "a b c"},
      {"two-byte UTF-8", "Kin\xC3\xA9", "Kin\xC3\xA9"},
      {"three-byte UTF-8", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"four-byte UTF-8", "\xF0\x9F\xA7\xAC", "\xF0\x9F\xA7\xAC"},
      {"Latin-1", "Kin\xE9", "Kin&#xE9;"},
      {"a lone continuation byte", "a\x80z", "a&#x80;z"},
      {"a sequence cut at the end", "ab\xC3", "ab&#xC3;"},
      {"a sequence cut before ASCII", "\xE2\x82z", "&#xE2;&#x82;z"},
      {"an overlong slash", "\xC0\xAF", "&#xC0;&#xAF;"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "&#xE0;&#x80;&#xAF;"},
      {"a surrogate", "\xED\xA0\x80", "&#xED;&#xA0;&#x80;"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "&#xF4;&#x90;&#x80;&#x80;"},
      {"the non-character U+FFFF", "\xEF\xBF\xBF", "&#xEF;&#xBF;&#xBF;"},
      {"the last character, U+10FFFD", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SvgEscape(c.text), c.want);
  }
}

// A picture with such names reads back through an XML parser as the names
// themselves (UTF-8 decoded, other bytes as Latin-1).
TEST(SvgEscape, PicturesWithAnyNameParseAsXml) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is absent: the XML check is skipped";
  }
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  ASSERT_NE(file, nullptr);
  SvgBegin(file, 100, 100, "Kin\xC3\xA9 & <co>");
  // The second name is a lone Latin-1 byte and must read back equal to the first. The fourth is an
  // encoded surrogate, which comes back as three Latin-1 characters before the x, and the control
  // byte in the last becomes a blank.
  for (const char* name : {"Kin\xC3\xA9", "Kin\xE9", "\xF0\x9F\xA7\xAC", "\xED\xA0\x80x", "a\x01"}) {
    SvgText(file, 1, 2, name, 10.0);
  }
  SvgEnd(file);
  fclose(file);
  const std::string picture(text, size);
  free(text);
  // If Python ends before taking its input, writing to the pipe would otherwise kill the test
  // program; ignored, the failure shows in the status from pclose.
  signal(SIGPIPE, SIG_IGN);
  // A pipe opened for writing cannot be read from, so the parser's result goes through a file.
  FILE* pipe = popen(
      "python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "root = E.fromstring(sys.stdin.buffer.read())\n"
      "names = [e.text for e in root.iter() if e.tag.endswith(\"}text\") or "
      "e.tag.endswith(\"}title\")]\n"
      "sys.stdout.buffer.write(\"|\".join(names).encode(\"utf-8\"))' > svg_names.txt",
      "w");
  ASSERT_NE(pipe, nullptr);
  fwrite(picture.data(), 1, picture.size(), pipe);
  // pclose waits for the command to end, so the file is complete before it is opened below.
  ASSERT_EQ(pclose(pipe), 0) << picture;
  FILE* in = fopen("svg_names.txt", "rb");
  ASSERT_NE(in, nullptr);
  std::string names;
  // c is an int so that EOF stays distinct from a byte of value 0xFF.
  for (int c; (c = fgetc(in)) != EOF;) names += static_cast<char>(c);
  fclose(in);
  std::remove("svg_names.txt");
  EXPECT_EQ(names,
            "Kin\xC3\xA9 & <co>|Kin\xC3\xA9|Kin\xC3\xA9|\xF0\x9F\xA7\xAC|"
            "\xC3\xAD\xC2\xA0\xC2\x80x|a ");
}

// Every shape, the pair picture's cells and the surfaces' labels are written
// through one element writer: attributes in the order given, numbers with
// the decimals asked for, text values escaped.
TEST(SvgElement, WritesAttributesInOrderAndEscapesText) {
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  ASSERT_NE(file, nullptr);
  // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00 and not 1.01.
  SvgElement(file, "rect").Set("x", 1.005, 2).Set("y", 16.0, 0).Set("fill", "#bdbdbd").End();
  SvgElement(file, "rect").Set("width", 4.5, 1).Tooltip("3 7 a<b");
  SvgElement(file, "text").Set("transform", "rotate(-90 1 2)").Text("\"A&B\"");
  // Open writes the start tag alone and leaves the element unclosed; End, Tooltip and Text each
  // finish theirs.
  SvgElement(file, "svg").Set("label", "x\"y").Open();
  SvgRect(file, 1, 2, 3, 4, "#ffffff");
  // The turn is made about the text's own position, which is why 1.00 and 2.00 appear again inside
  // rotate.
  SvgText(file, 1, 2, "t", 8.0, "end", -90.0);
  fclose(file);
  EXPECT_EQ(std::string(text, size),
            "<rect x=\"1.00\" y=\"16\" fill=\"#bdbdbd\"/>\n"
            "<rect width=\"4.5\"><title>3 7 a&lt;b</title></rect>\n"
            "<text transform=\"rotate(-90 1 2)\">&quot;A&amp;B&quot;</text>\n"
            "<svg label=\"x&quot;y\">\n"
            "<rect x=\"1.00\" y=\"2.00\" width=\"3.00\" height=\"4.00\" fill=\"#ffffff\"/>\n"
            "<text x=\"1.00\" y=\"2.00\" font-size=\"8.0\" text-anchor=\"end\" "
            "transform=\"rotate(-90.0 1.00 2.00)\">t</text>\n");
  free(text);
}

}  // namespace
