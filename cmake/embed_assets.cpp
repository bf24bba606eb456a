// Writes a C++ source that holds files as byte arrays, for assets that a
// program carries inside itself (the report page's scripts and styles).
//
//   talwick_embed OUTPUT.cpp NAME=FILE ...
//
// The source defines talwick::ReportAsset (src/report/assets.h): the bytes of
// the asset NAME, or an empty view for a name it does not hold.  A FILE that
// does not exist is left out, so its asset reads as empty.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: talwick_embed OUTPUT.cpp NAME=FILE ...\n");
    return 1;
  }
  std::string text =
      "// Made by talwick_embed at build time; do not edit.\n"
      "#include \"report/assets.h\"\n\n"
      "#include <cstring>\n\n"
      "namespace talwick {\n\nnamespace {\n\n";
  std::vector<std::string> names;
  for (int k = 2; k < argc; k++) {
    const std::string word = argv[k];
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "talwick_embed: '%s' is not NAME=FILE\n", argv[k]);
      return 1;
    }
    const std::string name = word.substr(0, equals);
    const std::string path = word.substr(equals + 1);
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) continue;
    const std::string symbol = "kAsset" + std::to_string(names.size());
    text += "const unsigned char " + symbol + "[] = {\n";
    int c = 0;
    size_t count = 0;
    char number[8];
    while ((c = std::getc(in)) != EOF) {
      std::snprintf(number, sizeof number, "%d,", c);
      text += number;
      if (++count % 24 == 0) text += '\n';
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) {
      std::fprintf(stderr, "talwick_embed: cannot read '%s'\n", path.c_str());
      return 1;
    }
    text += "0};\n";
    text += "constexpr std::size_t " + symbol + "Size = " + std::to_string(count) + ";\n\n";
    names.push_back(name);
  }
  text += "}  // namespace\n\nstd::string_view ReportAsset(std::string_view name) {\n";
  for (size_t k = 0; k < names.size(); k++) {
    const std::string symbol = "kAsset" + std::to_string(k);
    text += "  if (name == \"" + names[k] + "\") return {reinterpret_cast<const char*>(" + symbol +
            "), " + symbol + "Size};\n";
  }
  text += "  return {};\n}\n\n}  // namespace talwick\n";
  const std::string temporary = std::string(argv[1]) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() ||
      std::fclose(out) != 0 || std::rename(temporary.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "talwick_embed: cannot write '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}
