// The source folders form layers, and every include points down: a file may
// include headers of its own folder or of a folder lower in the order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The rank of each folder of src/; folders of equal rank may not include each
// other.
const std::map<std::string, int>& Ranks() {
  static const std::map<std::string, int> ranks = {
      {"base", 0},     {"numeric", 1},    {"tree", 2},      {"alignment", 3},
      {"residues", 4}, {"model", 5},      {"likelihood", 6}, {"simulation", 6},
      {"structure", 7}, {"pairs", 8},     {"surfaces", 8},  {"report", 9},
      {"programs", 10},
  };
  return ranks;
}

// Resolves an include of a file in folder `from` to the folder it names, or ""
// for a system header.
std::string IncludedFolder(const std::string& from, const std::string& target) {
  std::string path = target;
  std::string folder = from;
  while (path.rfind("../", 0) == 0) {
    path = path.substr(3);
    folder.clear();
  }
  const auto slash = path.find('/');
  if (slash == std::string::npos) return folder;  // a header beside the file
  return path.substr(0, slash);
}

TEST(Architecture, EveryIncludePointsDown) {
  const fs::path src = fs::path(TALWICK_SOURCE_DIR) / "src";
  const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> faults;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), src);
    if (rel.begin() == rel.end() || std::next(rel.begin()) == rel.end()) continue;  // talwick.h
    const std::string folder = rel.begin()->string();
    const auto own = Ranks().find(folder);
    if (own == Ranks().end()) {
      faults.push_back(rel.string() + ": folder '" + folder + "' has no place in the order");
      continue;
    }
    files++;
    std::ifstream in(entry.path());
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      number++;
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const std::string target = IncludedFolder(folder, match[1]);
      if (target == folder) continue;
      const auto other = Ranks().find(target);
      if (other == Ranks().end() || other->second >= own->second) {
        faults.push_back(rel.string() + ":" + std::to_string(number) + " includes " +
                         match[1].str());
      }
    }
  }
  EXPECT_GT(files, 20);
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

TEST(Architecture, IncludeResolution) {
  EXPECT_EQ(IncludedFolder("tree", "../base/globals.h"), "base");
  EXPECT_EQ(IncludedFolder("tree", "node.h"), "tree");
  EXPECT_EQ(IncludedFolder("tree", "likelihood/likelihood.h"), "likelihood");
}

}  // namespace
