// The folder rules as written: ARCHITECTURE.md's table of who may use whom
// is the build's, no source gets round its include view with an include
// written relative to itself, and the real back-ends and the headless one
// are seen only where the rules allow.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kx410::test {
namespace {

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::set<std::string>>;

const fs::path kSource = KX410_SOURCE_DIR;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> Words(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;)
    if (w.find('$') == std::string::npos) out.insert(w);
  return out;
}

// The folders the build declares and the folders each uses: every
// kx410_folder(), and the programs of a folder that is no library (fuzz/).
Graph BuildFolders() {
  Graph g;
  const std::regex folder(R"(kx410_folder\(\s*([A-Za-z0-9_/]+)((?:\s+USES[^)]*)?)\))");
  const std::regex program(R"(kx410_program\([^)]*FOLDER\s+([A-Za-z0-9_/]+)\s+USES\s+([^)]*)\))");
  for (const char* file : {"CMakeLists.txt", "batch/CMakeLists.txt", "fuzz/CMakeLists.txt", "fleet/CMakeLists.txt"}) {
    const std::string text = ReadText(kSource / file);
    for (std::sregex_iterator m(text.begin(), text.end(), folder), end; m != end; ++m) {
      std::string uses = (*m)[2];
      if (const auto at = uses.find("USES"); at != std::string::npos) uses = uses.substr(at + 4);
      g[(*m)[1]] = Words(uses);
    }
    for (std::sregex_iterator m(text.begin(), text.end(), program), end; m != end; ++m)
      if (!g.count((*m)[1])) g[(*m)[1]] = Words((*m)[2]);
  }
  return g;
}

// The backquoted names of a table cell, without a trailing slash.
std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> out;
  const std::regex quoted("`([^`]+)`");
  for (std::sregex_iterator m(cell.begin(), cell.end(), quoted), end; m != end; ++m) {
    std::string name = (*m)[1];
    if (!name.empty() && name.back() == '/') name.pop_back();
    out.push_back(name);
  }
  return out;
}

// ARCHITECTURE.md's layers: folder (first column) to what it may use
// (third column). Rows whose third column names no folder ("everything",
// "the standard library") are kept with nothing in it.
Graph DocumentedFolders() {
  Graph g;
  std::istringstream in(ReadText(kSource / "ARCHITECTURE.md"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    const std::vector<std::string> uses = Quoted(cells[2]);
    for (const std::string& f : Quoted(cells[0])) g[f].insert(uses.begin(), uses.end());
  }
  return g;
}

std::set<std::string> Closure(const Graph& g, const std::string& folder) {
  std::set<std::string> seen;
  std::vector<std::string> todo(g.at(folder).begin(), g.at(folder).end());
  while (!todo.empty()) {
    const std::string f = todo.back();
    todo.pop_back();
    if (!seen.insert(f).second) continue;
    if (const auto it = g.find(f); it != g.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
  }
  return seen;
}

std::string Listed(const std::set<std::string>& s) {
  std::string out;
  for (const auto& f : s) out += (out.empty() ? "" : " ") + f;
  return "{" + out + "}";
}

TEST(FolderRules, TheArchitectureTableIsTheBuilds) {
  const Graph built = BuildFolders();
  const Graph documented = DocumentedFolders();
  ASSERT_TRUE(built.count("link") && built.count("platform/posix") && built.count("fuzz")) << Listed([&] {
    std::set<std::string> names;
    for (const auto& [f, uses] : built) names.insert(f);
    return names;
  }());
  for (const auto& [folder, uses] : built) {
    ASSERT_TRUE(documented.count(folder)) << folder << " has no row in ARCHITECTURE.md";
    // What a folder may use counts with what those use in turn, on each side.
    EXPECT_EQ(Listed(Closure(documented, folder)), Listed(Closure(built, folder))) << folder;
  }
  // A row that names folders to use is about a folder of the build.
  for (const auto& [folder, uses] : documented) {
    if (!uses.empty()) {
      EXPECT_TRUE(built.count(folder)) << folder << " is in the table but not in the build";
    }
  }
}

// An include that the compiler finds beside the including file, in
// another folder ("../link/records.h" from screen/, "posix/x.h" from
// platform/), is not looked up in the include view at all.
TEST(FolderRules, NoIncludeIsRelativeToAnotherFolder) {
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int files = 0;
  for (const auto& [folder, uses] : BuildFolders()) {
    const fs::path dir = kSource / folder;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      ++files;
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const fs::path beside = (dir / m[1].str()).lexically_normal();
        if (!fs::exists(beside)) continue;
        EXPECT_EQ(beside.parent_path(), dir.lexically_normal())
            << fs::relative(entry.path(), kSource).string() << ":" << number << " includes " << m[1]
            << " relative to itself, round its folder's include view";
      }
    }
  }
  EXPECT_GT(files, 100);  // the scan saw the sources
}

// Which of the back-end folders each include view of the build holds.
TEST(FolderRules, TheBackEndsAreSeenOnlyWhereTheRulesAllow) {
  const fs::path views = fs::path(KX410_BINARY_DIR) / "include-views";
  ASSERT_TRUE(fs::is_directory(views));
  // Beside each back-end, the views (libraries, and programs as
  // program-<name>) that may hold it; every other view must not.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"platform/posix",
       {"platform_posix", "platform_sdl", "platform_terminal", "batch", "program-kx410", "program-kx410-batch",
        "fleet", "program-kx410-fleet"}},
      {"platform/sdl", {"platform_sdl", "program-kx410"}},
      {"platform/terminal", {"platform_terminal", "program-kx410"}},
      {"platform/headless", {"platform_headless", "batch", "program-kx410-batch", "fleet", "program-kx410-fleet"}},
  };
  int seen = 0;
  for (const auto& view : fs::directory_iterator(views)) {
    const std::string name = view.path().filename().string();
    if (fs::exists(view.path() / "platform" / "platform.h")) ++seen;
    for (const auto& [backEnd, who] : allowed) {
      if (!who.count(name)) {
        EXPECT_FALSE(fs::exists(view.path() / backEnd)) << name << " sees " << backEnd;
      }
    }
  }
  EXPECT_GE(seen, 12);  // the views were there to look at
  // The programs see what they chose.
  EXPECT_TRUE(fs::exists(views / "program-kx410" / "platform/posix/real_platform.h"));
  EXPECT_TRUE(fs::exists(views / "program-kx410-batch" / "platform/headless/headless.h"));
  // A folder sees what it uses, and the link, which draws nothing, no screen.
  EXPECT_TRUE(fs::exists(views / "link" / "runtime/runtime.h"));
  EXPECT_FALSE(fs::exists(views / "link" / "screen"));
}

}  // namespace
}  // namespace kx410::test
