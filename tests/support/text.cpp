/*
 * Splits program output into pieces that tests can compare. Numbers builds on Words and PirNames
 * on Lines, while PirRecord scans the raw text because a record spans several lines. ExampleFiles
 * returns a map in the form RunProgram takes as inputs.
 */
#include "support/text.h"

#include <cmath>
#include <sstream>

#include "support/run_program.h"

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Empty lines are kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> numbers;
  for (const std::string& word : Words(text)) {
    if (word == "-inf") {
      numbers.push_back(-INFINITY);
    } else if (word == "inf") {
      numbers.push_back(INFINITY);
    } else {
      // std::stod throws on a word that does not start with a number, which fails the calling
      // test.
      numbers.push_back(std::stod(word));
    }
  }
  return numbers;
}

std::string PirRecord(const std::string& pir, const std::string& name) {
  // The line end is part of the header, so asking for "AB" does not stop at a record named "ABC".
  const std::string header = ">P1;" + name + "\n";
  size_t at = pir.find(header);
  if (at == std::string::npos) return "";
  at = pir.find('\n', at + header.size());  // the title line
  if (at == std::string::npos) return "";
  std::string body;
  for (at++; at < pir.size() && pir[at] != '*'; at++) {
    if (pir[at] != '\n') body += pir[at];
  }
  return body;
}

std::vector<std::string> PirNames(const std::string& pir) {
  std::vector<std::string> names;
  for (const std::string& line : Lines(pir)) {
    if (line.rfind(">P1;", 0) == 0) names.push_back(line.substr(4));
  }
  return names;
}

std::map<std::string, std::string> ExampleFiles(const std::string& example,
                                                std::initializer_list<const char*> names) {
  std::map<std::string, std::string> files;
  for (const char* name : names) {
    // A file that cannot be read is entered with empty text.
    files[name] = ReadFile(std::string(TALWICK_EXAMPLES) + "/" + example + "/" + name);
  }
  return files;
}
