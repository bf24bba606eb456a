// Reading the text of outputs in tests: lines, white-space separated words,
// PIR records, and the bundled example's files.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);
// The white-space separated words of a text.
std::vector<std::string> Words(const std::string& text);
// The words of a text as numbers ("-inf" and "inf" included).
std::vector<double> Numbers(const std::string& text);

// The residues of the PIR record called name (its lines joined, up to the
// '*'), or "" when there is none.
std::string PirRecord(const std::string& pir, const std::string& name);
// The names of the PIR records, in order.
std::vector<std::string> PirNames(const std::string& pir);

// The named files of the bundled example folder examples/<example>/.
std::map<std::string, std::string> ExampleFiles(const std::string& example,
                                                std::initializer_list<const char*> names);
