// Dependencies run down the layer order of the source folders, never up. The test reads the
// sources themselves, so a wrong include fails `make test` before it is ever reviewed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = KX_SOURCE_DIR;

// Folder -> layer; a folder includes its own layer and those below it.
const std::map<std::string, int> kLayers = {
    {"platform", 1}, {"geom", 2},  {"region", 3}, {"nurbs", 3},    {"model", 4}, {"collision", 5}, {"settings", 5},
    {"orient", 6},   {"macro", 6}, {"fillet", 7}, {"freeform", 7}, {"cycle", 8}, {"output", 8},    {"module", 9},
};
constexpr int kCycleLayer = 8;

// Folders that may include anything.
const std::set<std::string> kFree = {"tests", "bench", "examples"};
// Folders that are no source folders.
const std::set<std::string> kIgnored = {"build", ".ci", ".git"};

// The separate libraries and the host see the module only through its byte interfaces.
const std::set<std::string> kAbiHeaders = {
    "cycle/host_abi.h",        // the host callback table and the four export types
    "cycle/kernel_abi.h",      // the kernel-library entry signatures
    "output/output_record.h",  // the 784-byte output record
    "output/record_codes.h",   // the codes of the output records
};
const std::set<std::string> kAbiOnly = {"kernel", "host"};
// The facet converter writes binary facet files: the record codec and the file layout are its output format;
// the module loads it by the entry signatures and names.
const std::set<std::string> kFacetconvAbiHeaders = {
    "collision/facetconv_abi.h",  // the entry signatures and names of the conversion modules
    "collision/quad_facet.h",     // the 98-byte record and its little-endian codec
    "collision/facet_file.h",     // the header layout of the binary facet files
    "collision/le_bytes.h",       // the little-endian field writers of both
};

struct Include {
  fs::path file;  // relative to the root
  int line;
  std::string target;  // as written, e.g. "geom/vec3.h"
};

bool isSource(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

std::vector<fs::path> sourceFiles(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kRoot / folder))
    if (e.is_regular_file() && isSource(e.path())) files.push_back(fs::relative(e.path(), kRoot));
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<Include> includesOf(const fs::path& relative) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Include> out;
  std::ifstream in(kRoot / relative);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    std::smatch m;
    if (std::regex_search(text, m, kInclude)) out.push_back({relative, n, m[1].str()});
  }
  return out;
}

// The source folders present in the tree (every top folder holding a .h or .cpp).
std::vector<std::string> sourceFolders() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(kRoot)) {
    if (!e.is_directory()) continue;
    std::string name = e.path().filename().string();
    if (kIgnored.count(name) || kFree.count(name) || name.front() == '.') continue;
    if (!sourceFiles(name).empty()) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Empty when the include is allowed, else the reason it is not.
std::string judge(const std::string& from, const std::string& target) {
  std::size_t slash = target.find('/');
  if (slash == std::string::npos) return "include a header by its path from the root (\"dir/file.h\")";
  std::string to = target.substr(0, slash);
  if (to == from) return {};
  if (kAbiOnly.count(from))
    return kAbiHeaders.count(target) ? std::string() : from + "/ may include only the ABI headers";
  if (from == "facetconv") {
    if (kFacetconvAbiHeaders.count(target)) return {};
    auto it = kLayers.find(to);
    return it != kLayers.end() && it->second <= kLayers.at("model")
               ? std::string()
               : "facetconv/ may include only its ABI headers, model/ and below";
  }
  auto f = kLayers.find(from), t = kLayers.find(to);
  if (f == kLayers.end()) return "folder " + from + "/ has no layer: add it to the layer table";
  if (t == kLayers.end()) return "include of " + to + "/, which has no layer (or is not a source folder)";
  if (t->second <= f->second) return {};
  return from + "/ (layer " + std::to_string(f->second) + ") includes " + to + "/ (layer " + std::to_string(t->second) +
         ")";
}

TEST(LayerOrder, EverySourceFolderHasALayer) {
  for (const std::string& folder : sourceFolders())
    EXPECT_TRUE(kLayers.count(folder) || kAbiOnly.count(folder) || folder == "facetconv")
        << folder << "/ holds sources but no layer";
}

TEST(LayerOrder, IncludesRunDownTheLayers) {
  int seen = 0;
  for (const std::string& folder : sourceFolders())
    for (const fs::path& file : sourceFiles(folder))
      for (const Include& inc : includesOf(file)) {
        ++seen;
        std::string why = judge(folder, inc.target);
        EXPECT_EQ(why, "") << inc.file.string() << ":" << inc.line << ": #include \"" << inc.target << "\"";
      }
  EXPECT_GT(seen, 50) << "the sources were not found under " << kRoot;
}

// Kernels report through result codes, the error trace and the messages of geom/; they never hold the record.
TEST(LayerOrder, NothingBelowTheCycleLayerNamesTheCycleRecord) {
  static const std::regex kRecord(R"(\bCycleRecord\b)");
  for (const auto& [folder, layer] : kLayers) {
    if (layer >= kCycleLayer || !fs::exists(kRoot / folder)) continue;
    for (const fs::path& file : sourceFiles(folder)) {
      std::ifstream in(kRoot / file);
      std::string text;
      for (int n = 1; std::getline(in, text); ++n)
        EXPECT_FALSE(std::regex_search(text, kRecord)) << file.string() << ":" << n << ": " << text;
    }
  }
}

// A function declaration handing out a writable pointer or reference: the returned type's name, or empty.
std::string writableAccessorType(const std::string& line) {
  static const std::regex kWritable(R"(^\s*(?:static\s+|inline\s+|extern\s+)*([A-Za-z_][\w:]*)\s*[*&]\s*\w+\s*\()");
  std::smatch m;
  if (!std::regex_search(line, m, kWritable) || m[1].str() == "const" || m[1].str() == "return") return {};
  return m[1].str();
}

// The headers of the settings' records: they hand out no writable pointer or reference at all.
const std::set<std::string> kSettingsRecordHeaders = {
    "settings/run_settings.h",
    "settings/cycle_parameters.h",
    "settings/tool_description.h",
};

// Whether a header below the cycle layer gives write access to the settings: any writable accessor in a
// record's own header, one to FiveAxisSettings, CycleParameters or ToolLengthSettings elsewhere.
bool writesRunSettings(const std::string& header, const std::string& line) {
  const std::string type = writableAccessorType(line);
  if (type.empty()) return false;
  const std::string bare = type.rfind("kx::", 0) == 0 ? type.substr(4) : type;
  return kSettingsRecordHeaders.count(header) || bare == "FiveAxisSettings" || bare == "CycleParameters" ||
         bare == "ToolLengthSettings";
}

// The settings are written by the run set-up of the cycle layer and only read below it: no header those
// layers can include hands out a writable record.
TEST(LayerOrder, NoWritableRunSettingsBelowTheCycleLayer) {
  int read = 0;
  for (const auto& [folder, layer] : kLayers) {
    if (layer >= kCycleLayer || !fs::exists(kRoot / folder)) continue;
    for (const fs::path& file : sourceFiles(folder)) {
      if (file.extension() != ".h") continue;
      std::ifstream in(kRoot / file);
      ++read;
      std::string text;
      for (int n = 1; std::getline(in, text); ++n)
        EXPECT_FALSE(writesRunSettings(file.generic_string(), text)) << file.string() << ":" << n << ": " << text;
    }
  }
  EXPECT_GT(read, 50) << "the headers were not found under " << kRoot;
}

TEST(LayerOrder, WritableRunSettingsCases) {
  const struct {
    const char* header;
    const char* line;
    bool writes;
  } cases[] = {
      {"settings/run_settings.h", "FiveAxisSettings* runSettings();", true},
      {"settings/run_settings.h", "FiveAxisSettings& runSettings();", true},
      {"settings/run_settings.h", "FacetModel& cycleFacetModel();", true},
      {"settings/run_settings.h", "const FiveAxisSettings* runSettings();", false},
      {"settings/run_settings.h", "  double valueZ1 = 15.0;  // first angle limit", false},
      {"orient/x.h", "kx::FiveAxisSettings *settingsOf(int run);", true},
      {"orient/x.h", "inline FiveAxisSettings& settings() { return s; }", true},
      {"fillet/blade_fillet.h", "int bladeFilletCompute(FiveAxisSettings* settings, FacetModel* partModel);", false},
      {"collision/x.h", "FacetModel* facetModelCreate();", false},
      {"collision/x.h", "const FiveAxisSettings& settings();", false},
      {"settings/cycle_parameters.h", "CycleParameters& cycleParameters();", true},
      {"fillet/x.h", "kx::CycleParameters* keywords();", true},
      {"settings/cycle_parameters.h", "const CycleParameters& cycleParameters();", false},
      {"settings/tool_description.h", "ToolDescription* toolDescription();", true},
      {"collision/x.h", "ToolLengthSettings& toolLengthSettings();", true},
      {"settings/tool_description.h", "double holderClearance();", false},
      {"settings/variable_list.h", "char* stringDuplicate(const char* text);", false},
      {"settings/cycle_parameters.h", "int readKeywordListInto(CycleParameters& params, const JobVariable* list);",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(writesRunSettings(c.header, c.line), c.writes) << c.header << ": " << c.line;
}

// The judge itself, on known cases: a test of this kind that cannot fail proves nothing.
TEST(LayerOrder, JudgeCases) {
  struct Case {
    const char* from;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"geom", "platform/platform.h", true},
      {"geom", "geom/vec3.h", true},
      {"geom", "collision/quad_facet.h", false},
      {"geom", "macro/macro_path.h", false},
      {"region", "nurbs/x.h", true},
      {"model", "collision/x.h", false},
      {"fillet", "geom/messages.h", true},
      {"geom", "cycle/message_cycle.h", false},
      {"collision", "cycle/messages.h", false},
      {"fillet", "cycle/cycle_record.h", false},
      {"fillet", "settings/cycle_parameters.h", true},
      {"fillet", "cycle/cycle_parameters_setup.h", false},
      {"orient", "cycle/run_setup.h", false},
      {"collision", "settings/tool_description.h", true},
      {"settings", "collision/cutter_geometry.h", true},
      {"settings", "cycle/cycle_parameters_setup.h", false},
      {"model", "settings/run_settings.h", false},
      {"fillet", "output/emitters.h", false},
      {"cycle", "output/emitters.h", true},
      {"output", "cycle/cycle_record.h", true},
      {"cycle", "module/x.h", false},
      {"module", "cycle/host_interface.h", true},
      {"kernel", "output/record_codes.h", true},
      {"host", "cycle/host_abi.h", true},
      {"host", "cycle/cycle_record.h", false},
      {"kernel", "platform/platform.h", false},
      {"facetconv", "model/x.h", true},
      {"facetconv", "collision/x.h", false},
      {"facetconv", "collision/quad_facet.h", true},
      {"facetconv", "collision/facet_model.h", false},
      {"facetconv", "collision/facetconv_abi.h", true},
      {"facetconv", "settings/cycle_parameters.h", false},
      {"kernel", "collision/facetconv_abi.h", false},
      {"facetconv", "cycle/kernel_abi.h", false},
      {"geom", "vec3.h", false},
      {"newfolder", "geom/vec3.h", false},
  };
  for (const Case& c : cases) EXPECT_EQ(judge(c.from, c.target).empty(), c.allowed) << c.from << " -> " << c.target;
}

}  // namespace
