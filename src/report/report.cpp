/*
 * Turns a run's inputs into one HTML page. Files are read whole with their SHA-256, and tables are
 * parsed afresh from that text whenever a check or lookup needs them. A walk over the tree numbers
 * the nodes in visiting order, and that index ties together parents, changes and colours. The
 * writer collects everything in one JSON object, then fills the template's markers for style,
 * viewer, data and script, which must occur in that order. The writer does not check columns
 * itself, so the table check has to be called before it.
 */
#include "report/report.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "base/fatal.h"
#include "likelihood/likelihood.h"
#include "pairs/provenance.h"
#include "report/assets.h"
#include "surfaces/likechange.h"

namespace talwick {

namespace {

constexpr double kSameChange = 1e-9;  // relative difference of an equal lc - lnc

// A table of tab-separated fields with a header row.
struct Tsv_ {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // the file's line of each row, from 1
  int headerLine = 0;
};

// A line with n tabs gives n + 1 fields, empty ones included: "a\t\tb" gives "a", "" and "b", and
// an empty line gives one empty field.
std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Takes the first line that is not a '#' note as the header and the rest as rows. After the header
// a '#' has no special meaning, so such a line is an ordinary row.
Tsv_ ParseTsv(const ReportFile_& file) {
  Tsv_ table;
  std::string_view text = file.text;
  int lineNumber = 0;
  bool haveHeader = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline still counts as a line, and a final newline does not add an
    // empty one.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    lineNumber++;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!haveHeader) {
      // Lines before the header row that begin with '#' are notes.
      if (!line.empty() && line[0] == '#') continue;
      table.header = SplitTabs(line);
      table.headerLine = lineNumber;
      haveHeader = true;
      continue;
    }
    // Blank lines make no row but have been counted, so line numbers in messages match the file.
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitTabs(line);
    // Equal field counts are what let callers index a row with any column number found in the
    // header without a bounds check.
    if (fields.size() != table.header.size()) {
      FatalExit(kExitFailure, stderr,
                "talwick-report: %s, line %d: %zu fields where the header row has %zu\n",
                file.name.c_str(), lineNumber, fields.size(), table.header.size());
    }
    table.rows.push_back(std::move(fields));
    table.lines.push_back(lineNumber);
  }
  // Text that is empty or holds only notes leaves no header at all; a blank line in the header's
  // place leaves one empty field. Both are refused here.
  if (table.header.empty() || (table.header.size() == 1 && table.header[0].empty())) {
    FatalExit(kExitFailure, stderr, "talwick-report: %s is empty; a header row was expected\n",
              file.name.c_str());
  }
  return table;
}

// Names must match exactly, case included. The first of two equal names wins, and -1 means there
// is none.
int Column(const Tsv_& table, const char* name) {
  for (size_t k = 0; k < table.header.size(); k++) {
    if (table.header[k] == name) return static_cast<int>(k);
  }
  return -1;
}

// An absent file passes, since a missing part is allowed. For a present one the parse itself also
// enforces the field count of every row.
void RequireColumns(const ReportFile_& file, std::initializer_list<const char*> names) {
  if (!file.present) return;
  const Tsv_ table = ParseTsv(file);
  for (const char* name : names) {
    if (Column(table, name) < 0) {
      FatalExit(kExitFailure, stderr,
                "talwick-report: %s has no column '%s' in its header row (line %d)\n",
                file.name.c_str(), name, table.headerLine);
    }
  }
}

// JSON text of a string, with '<' escaped so the text cannot end a script.
void AddJsonString(std::string* out, std::string_view text) {
  *out += '"';
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would fall
    // into the control character branch. As it is they are copied unchanged, which keeps UTF-8
    // text intact.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      case '<': *out += "\\u003c"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          *out += escaped;
        } else {
          *out += ch;
        }
    }
  }
  *out += '"';
}

void AddJsonNumber(std::string* out, double value) {
  // JSON has no NaN or infinity, so the NaN of a node without a branch reaches the page as null.
  if (!std::isfinite(value)) {
    *out += "null";
    return;
  }
  char number[32];
  // Seventeen significant digits are enough for a double to be read back as the same value.
  std::snprintf(number, sizeof number, "%.17g", value);
  *out += number;
}

// The comma depends on the last character written: none directly after an opening '{', one
// otherwise. The text must therefore not be empty, and the caller must append exactly one value
// after each key.
void AddKey(std::string* out, const char* key) {
  if (out->back() != '{') *out += ',';
  AddJsonString(out, key);
  *out += ':';
}

// Null marks an absent file, which the page can tell from a present but empty one, written as "".
void AddFileText(std::string* out, const char* key, const ReportFile_& file) {
  AddKey(out, key);
  if (file.present) {
    AddJsonString(out, file.text);
  } else {
    *out += "null";
  }
}

// Each node becomes an array in the fixed order parent, length, id, name, row, so a reader depends
// on the positions. The inner arrays of changes and colours follow the order of nodes, the outer
// ones the order of sites.
void AddTree(std::string* out, const ReportTree_& tree) {
  *out += "{\"nodes\":[";
  for (size_t k = 0; k < tree.nodes.size(); k++) {
    const ReportNode_& node = tree.nodes[k];
    if (k > 0) *out += ',';
    *out += '[';
    *out += std::to_string(node.parent);
    *out += ',';
    AddJsonNumber(out, node.length);
    *out += ',';
    *out += std::to_string(node.id);
    *out += ',';
    AddJsonString(out, node.name);
    *out += ',';
    AddJsonString(out, node.row);
    *out += ']';
  }
  *out += "],\"sites\":[";
  for (size_t k = 0; k < tree.sites.size(); k++) {
    if (k > 0) *out += ',';
    *out += std::to_string(tree.sites[k]);
  }
  *out += "],\"changes\":[";
  for (size_t k = 0; k < tree.changes.size(); k++) {
    if (k > 0) *out += ',';
    *out += '[';
    for (size_t n = 0; n < tree.changes[k].size(); n++) {
      if (n > 0) *out += ',';
      AddJsonNumber(out, tree.changes[k][n]);
    }
    *out += ']';
  }
  *out += "],\"colours\":[";
  for (size_t k = 0; k < tree.colours.size(); k++) {
    if (k > 0) *out += ',';
    *out += '[';
    for (size_t n = 0; n < tree.colours[k].size(); n++) {
      if (n > 0) *out += ',';
      *out += std::to_string(tree.colours[k][n]);
    }
    *out += ']';
  }
  *out += "]}";
}

// Replaces the place marker in page, the first after *from, by text and
// moves *from past it, so that text put in never holds a later marker.
void Fill(std::string* page, size_t* from, std::string_view marker, std::string_view text) {
  // The search starts after the previous insertion, so the calls have to follow the order of the
  // markers in the template; one that stands earlier counts as missing.
  const size_t at = page->find(marker, *from);
  if (at == std::string::npos) {
    FatalExit(kExitFailure, stderr, "talwick-report: the page template has no %.*s\n",
              static_cast<int>(marker.size()), marker.data());
  }
  page->replace(at, marker.size(), text);
  *from = at + text.size();
}

// A script's text made safe inside <script>: "</script" (any case) becomes
// "<\/script", which JavaScript reads the same in strings and expressions.
std::string ScriptText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (size_t k = 0; k < text.size(); k++) {
    // The last test makes sure that all eight characters of "</script" lie within the text before
    // six of them are taken as the word.
    if (text[k] == '<' && k + 1 < text.size() && text[k + 1] == '/' && k + 8 <= text.size()) {
      std::string word(text.substr(k + 2, 6));
      // Setting bit 0x20 turns an ASCII capital into its small letter, so "</SCRIPT" is found too.
      for (char& c : word) c = static_cast<char>(c | 0x20);
      if (word == "script") {
        safe += "<\\/";
        // Skips the slash just written; the word itself is copied by the following rounds in its
        // own case, so "</Script>" gives "<\/Script>".
        k++;
        continue;
      }
    }
    safe += text[k];
  }
  return safe;
}

// Visits the tree depth first from any node, treating the upward link like the others. A node is
// appended before its neighbours are visited, so a parent's index is smaller than those of the
// nodes reached from it. Entry n of lower belongs to entry n of nodes.
void Walk(TreeNode_* node, TreeNode_* from, int parent, int numSites, ReportTree_* tree,
          std::vector<TreeNode_*>* lower) {
  ReportNode_ record;
  record.parent = parent;
  record.id = node->id;
  TreeNode_* below = nullptr;  // the node whose branch joins node and from
  if (from != nullptr) {
    // A branch's length and changes are kept on its lower end. Walking down, that is the node just
    // reached; walking up through an up link, it is the node the walk came from.
    below = node->up == from ? node : from;
    record.length = below->distance;
  }
  if (IsTip(node)) {
    record.name = node->name;
    // A row holds the alignment's sites and no terminating NUL.
    for (int k = 0; node->seq != nullptr && k < numSites && node->seq[k] != '\0'; k++) {
      record.row += node->seq[k];
    }
  }
  // Taken before the append, this is the position the record is about to get, and it is passed on
  // as the parent index.
  const int index = static_cast<int>(tree->nodes.size());
  tree->nodes.push_back(std::move(record));
  // The start node adds a null pointer here, which keeps both lists the same length.
  lower->push_back(below);
  for (TreeNode_* next : Neighbours(node)) {
    if (next != nullptr && next != from) Walk(next, node, index, numSites, tree, lower);
  }
}

}  // namespace

// Only a failed open yields an absent file. A read that breaks off midway ends the program, so a
// truncated text never passes for a whole one.
ReportFile_ ReadReportFile(const std::string& name) {
  ReportFile_ file;
  file.name = name;
  FILE* in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) return file;
  char buffer[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) file.text.append(buffer, got);
  // A zero from fread means either end of file or an error, and the stream can be asked which only
  // before it is closed.
  const bool good = std::ferror(in) == 0;
  std::fclose(in);
  if (!good) {
    FatalExit(kExitFailure, stderr, "talwick-report: cannot read '%s'\n", name.c_str());
  }
  Sha256_ digest;
  // The digest covers the bytes as stored, carriage returns included, because the file was opened
  // in binary mode.
  digest.Add(file.text.data(), file.text.size());
  file.digest = digest.Finish();
  file.present = true;
  return file;
}

ReportTree_ TreeChanges(TreeNode_* tree, const int* useMask, double** classFreqs, int** split,
                        int numSites) {
  ReportTree_ result;
  std::vector<TreeNode_*> lower;
  Walk(tree, nullptr, -1, numSites, &result, &lower);
  for (int site = 0; site < numSites; site++) {
    if (useMask[site] <= 0) continue;
    // This runs for a site before CalcLikeChange, which works from the likelihood vectors it
    // completes. A result of minus infinity or NaN fails the test below and the site is left out.
    const double lnl = CalcLogLike2(tree, classFreqs[site], split[site], site, 2);
    if (lnl > -HUGE_VAL) result.sites.push_back(site);
  }
  // With no usable site, changes and colours stay empty, matching the empty site list, and
  // CalcLikeChange is not run.
  if (result.sites.empty()) return result;
  CalcLikeChange(tree, nullptr, classFreqs, 2);
  for (const int site : result.sites) {
    // NaN and -1 stand for "no branch" and remain wherever the node or its vectors are missing.
    std::vector<double> changes(lower.size(), NAN);
    std::vector<int> colours(lower.size(), -1);
    for (size_t n = 0; n < lower.size(); n++) {
      const TreeNode_* node = lower[n];
      if (node == nullptr || node->lc == nullptr || node->lnc == nullptr) continue;
      changes[n] = node->lc[site] - node->lnc[site];
      colours[n] = ColourOfChange(changes[n]);
    }
    result.changes.push_back(std::move(changes));
    result.colours.push_back(std::move(colours));
  }
  return result;
}

// The site is not read from the table but recognised by its values: each site's computed changes
// are compared with the column until one agrees in every row.
int BranchTableSite(const ReportTree_& tree, const ReportFile_& branchChanges) {
  if (!branchChanges.present) return -1;
  const Tsv_ table = ParseTsv(branchChanges);
  const int nodeColumn = Column(table, "node");
  const int changeColumn = Column(table, "lc_minus_lnc");
  if (nodeColumn < 0 || changeColumn < 0 || table.rows.empty()) return -1;
  // Each row's node in the tree: a tip by its name, an inner node by "#id".
  std::vector<int> nodeOf;
  std::vector<double> wanted;
  for (const auto& row : table.rows) {
    const std::string& name = row[nodeColumn];
    int found = -1;
    for (size_t n = 0; n < tree.nodes.size() && found < 0; n++) {
      const ReportNode_& node = tree.nodes[n];
      bool same = name == node.name;
      // A node without a name is looked up by its number, so id 57 matches the entry "#57".
      if (node.name.empty()) {
        char inner[24];
        std::snprintf(inner, sizeof inner, "#%d", node.id);
        same = name == inner;
      }
      if (same) found = static_cast<int>(n);
    }
    // One unknown node means the table does not describe this tree, so no site is tried.
    if (found < 0) return -1;
    nodeOf.push_back(found);
    wanted.push_back(std::strtod(row[changeColumn].c_str(), nullptr));
  }
  for (size_t k = 0; k < tree.sites.size(); k++) {
    bool same = true;
    for (size_t r = 0; r < nodeOf.size() && same; r++) {
      const double got = tree.changes[k][nodeOf[r]];
      if (std::isnan(got)) {
        // The start node has no branch above it in the page's walk.
        continue;
      }
      // The allowance grows with the value but never drops below 1e-9: for 250 it is 2.5e-7, for
      // 0.01 it is 1e-9. Without the floor, values near zero would have to agree almost exactly.
      same = std::fabs(got - wanted[r]) <= kSameChange * std::fmax(1.0, std::fabs(wanted[r]));
    }
    // If several sites fit, the first in site order is returned.
    if (same) return tree.sites[k];
  }
  return -1;
}

// Relies on the fixed columns of the PDB format, so fields are taken by position and not by
// splitting at spaces.
std::string ChainRecords(const std::string& pdbText, char chain, int* atoms) {
  std::string records;
  *atoms = 0;
  std::string_view text = pdbText;
  bool inModel = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 5) == "MODEL") inModel = true;
    // Only an ENDMDL that follows a MODEL line stops the reading; a file without models is read to
    // its end.
    if (line.substr(0, 6) == "ENDMDL" && inModel) break;
    const bool atom = line.substr(0, 6) == "ATOM  " || line.substr(0, 6) == "HETATM";
    // Coordinates end at column 54, so a shorter record cannot be drawn. The length test comes
    // before the chain test and also covers the character positions read below.
    if (!atom || line.size() < 54 || line[21] != chain) continue;
    if (line[16] != ' ' && line[16] != 'A') continue;
    if (line.substr(17, 3) == "HOH") continue;
    records.append(line);
    records += '\n';
    (*atoms)++;
  }
  records += "END\n";
  return records;
}

// Parses the whole table on each call, so a malformed one ends the program here too. Row 0 is the
// first row after the header, blank lines not counted.
std::string TableValue(const ReportFile_& file, const char* column, size_t row) {
  if (!file.present) return "";
  const Tsv_ table = ParseTsv(file);
  const int k = Column(table, column);
  if (k < 0 || row >= table.rows.size()) return "";
  return table.rows[row][k];
}

void CheckReportTables(const ReportInput_& input) {
  RequireColumns(input.sites, {"site", "rate", "class1_freq", "class2_freq", "fitted"});
  RequireColumns(input.pairs, {"site_i", "site_j", "distance", "residue_i", "residue_j", "lr",
                               "q", "fit"});
  RequireColumns(input.residueMap,
                 {"column", "chain", "residue_number", "insertion_code", "residue_name"});
  RequireColumns(input.branchChanges, {"node", "lc_minus_lnc"});
}

// Builds the JSON completely in memory before touching the template, so a missing marker ends the
// run before anything is written to out.
void WriteReport(FILE* out, const ReportInput_& input) {
  std::string data = "{";
  AddKey(&data, "version");
  AddJsonString(&data, input.version);
  AddKey(&data, "command");
  AddJsonString(&data, input.commandLine);
  AddKey(&data, "files");
  data += '[';
  bool first = true;
  const ReportFile_* named[] = {&input.sites, &input.siteParameters, &input.pairs,
                                &input.residueMap, &input.branchChanges, &input.structure};
  std::vector<const ReportFile_*> files(std::begin(named), std::end(named));
  for (const ReportFile_& file : input.others) files.push_back(&file);
  for (const ReportFile_* file : files) {
    if (!file->present) continue;
    if (!first) data += ',';
    // Absent files are skipped, so the comma depends on whether an entry was written and not on
    // the position in the list.
    first = false;
    data += "{\"name\":";
    AddJsonString(&data, file->name);
    data += ",\"bytes\":" + std::to_string(file->text.size()) + ",\"sha256\":";
    AddJsonString(&data, file->digest);
    data += '}';
  }
  data += ']';
  AddFileText(&data, "sites", input.sites);
  AddFileText(&data, "siteParameters", input.siteParameters);
  AddFileText(&data, "pairs", input.pairs);
  AddFileText(&data, "residueMap", input.residueMap);
  AddFileText(&data, "branchChanges", input.branchChanges);
  AddKey(&data, "branchTableSite");
  data += std::to_string(input.branchTableSite);
  AddKey(&data, "tree");
  if (input.tree != nullptr) {
    AddTree(&data, *input.tree);
  } else {
    data += "null";
  }
  AddKey(&data, "treeMissing");
  AddJsonString(&data, input.treeMissing);
  AddKey(&data, "structure");
  if (input.structure.present) {
    int atoms = 0;
    // Only the chosen chain's records go into the page, while the size and digest listed above are
    // those of the whole structure file.
    const std::string records = ChainRecords(input.structure.text, input.chain, &atoms);
    data += "{\"file\":";
    AddJsonString(&data, input.structure.name);
    data += ",\"chain\":";
    AddJsonString(&data, std::string(1, input.chain));
    data += ",\"atoms\":" + std::to_string(atoms) + ",\"pdb\":";
    AddJsonString(&data, records);
    data += '}';
  } else {
    data += "null";
  }
  AddKey(&data, "structureMissing");
  AddJsonString(&data, input.structureMissing);
  const std::string_view viewer = ReportAsset("3Dmol-min.js");
  AddKey(&data, "viewer");
  // Tells whether the build holds the viewer, whether or not there is a structure, so the page can
  // tell the two cases apart.
  data += viewer.empty() ? "false" : "true";
  AddKey(&data, "viewerLicence");
  AddJsonString(&data, ReportAsset("3Dmol-LICENSE"));
  data += '}';

  std::string page(ReportAsset("report.html"));
  size_t from = 0;
  Fill(&page, &from, "/*TALWICK_STYLE*/", ReportAsset("report.css"));
  // The viewer goes in only when there is a structure to show.
  Fill(&page, &from, "/*TALWICK_VIEWER*/",
       input.structure.present ? ScriptText(viewer) : std::string());
  // Every string in the data has its '<' escaped, and keys, numbers and brackets contain none, so
  // ScriptText is not needed here.
  Fill(&page, &from, "/*TALWICK_DATA*/", data);
  // Program code needs its '<' as an operator, so only the closing tag sequence is rewritten, not
  // every '<' as in the JSON.
  Fill(&page, &from, "/*TALWICK_SCRIPT*/", ScriptText(ReportAsset("report.js")));
  std::fwrite(page.data(), 1, page.size(), out);
}

}  // namespace talwick
