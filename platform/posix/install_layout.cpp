#include "platform/posix/install_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx410 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefinitions = "KX410.DEF";
constexpr const char* kAccessCodes = "ACCESS.DEF";

// The site defaults of an install under `prefix`: /etc/kx410 for /usr, as
// Debian keeps configuration, else beside the programs' own tree.
fs::path SiteDefaults(const fs::path& prefix) {
  std::error_code ec;
  if (fs::weakly_canonical(prefix, ec) == "/usr") return "/etc/kx410";
  return prefix / "etc" / "kx410";
}

// The source's work/ folder that a build folder names beside its programs.
std::optional<fs::path> BuildTreeTemplate(const fs::path& programFolder) {
  std::ifstream in(programFolder / kBuildTreeTemplateFile);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return fs::path(line);
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return text.str();
}

// The data folder of a definitions file (its first field, a quoted path
// filled with blanks), when it is a folder below the working folder: that
// is the one --init makes. An absolute path or one that climbs out is the
// operator's to make.
std::optional<fs::path> DataFolderOf(const std::string& definitions) {
  std::string first = definitions.substr(0, definitions.find('\n'));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  if (first.size() < 2 || first.front() != '"') return std::nullopt;
  std::string path = first.substr(1, first.rfind('"') == 0 ? std::string::npos : first.rfind('"') - 1);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  for (char& c : path)
    if (c == '\\') c = '/';
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty() || path.front() == '/' || path.find(':') != std::string::npos) return std::nullopt;
  for (const auto& part : fs::path(path))
    if (part == "..") return std::nullopt;
  return fs::path(path);
}

// Writes `text` to a new file `file`: never over an existing file, and
// never readable beyond `mode` (less the umask), not even while it is
// written. An `exact` mode is given whatever the umask.
void WriteNew(const fs::path& file, const std::string& text, mode_t mode, bool exact = false) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
  if (exact) fchmod(fd, mode);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = std::strerror(errno);
      close(fd);
      throw std::runtime_error("cannot write " + file.string() + ": " + reason);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
}

}  // namespace

std::vector<fs::path> TemplateCandidates(const fs::path& programFolder) {
  std::vector<fs::path> candidates{SiteDefaults(programFolder.parent_path())};
  if (const auto work = BuildTreeTemplate(programFolder)) candidates.push_back(*work);
  return candidates;
}

std::optional<fs::path> FindTemplateFolder(const fs::path& programFolder) {
  for (const auto& folder : TemplateCandidates(programFolder)) {
    std::error_code ec;
    if (fs::is_regular_file(folder / kDefinitions, ec)) return fs::weakly_canonical(folder, ec);
  }
  return std::nullopt;
}

std::string FindCompanionProgram(const fs::path& programFolder, const std::string& name) {
  const fs::path beside = programFolder / name;
  if (access(beside.c_str(), X_OK) == 0) return beside.string();
  // A console copied away from its install still finds an installed
  // simulator, as the shell would. PATH is read for that alone: the
  // console's own settings come from KX410.DEF, never from the environment.
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::vector<std::string> InitWorkingFolder(const fs::path& templateFolder, const fs::path& target,
                                           bool withAccessCodes) {
  std::error_code ec;
  if (!fs::is_regular_file(templateFolder / kDefinitions, ec))
    throw std::runtime_error("cannot read the template " + templateFolder.string() + ": it has no KX410.DEF");
  if (withAccessCodes && !fs::is_regular_file(templateFolder / kAccessCodes, ec))
    throw std::runtime_error("the template " + templateFolder.string() + " has no ACCESS.DEF; nothing was copied");

  std::vector<fs::path> files{kDefinitions};
  if (withAccessCodes) files.emplace_back(kAccessCodes);
  std::vector<std::string> inTheWay;
  for (const auto& f : files)
    if (fs::exists(fs::symlink_status(target / f, ec))) inTheWay.push_back(f.string());
  if (!inTheWay.empty()) {
    std::string list;
    for (const auto& f : inTheWay) list += (list.empty() ? "" : ", ") + f;
    throw std::runtime_error(target.string() + " has " + list +
                             " already; nothing was copied (move or delete what is there to start afresh)");
  }

  // Everything is read before anything is written: a template this user may
  // not read (the site's codes are for the group kx410) leaves no half-made folder.
  const std::string definitions = ReadWhole(templateFolder / kDefinitions);
  std::string codes;
  if (withAccessCodes) {
    try {
      codes = ReadWhole(templateFolder / kAccessCodes);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(e.what()) +
                               " (the site's access codes are readable by the group kx410); nothing was copied");
    }
  }

  // The data folder the definitions name, and the folders beside the
  // template's files made empty: the checkout's ready folder doubles as
  // the template, and what the console saved into its data folder is no
  // part of a new one.
  std::vector<fs::path> folders;
  if (const auto data = DataFolderOf(definitions)) folders.push_back(*data);
  for (const auto& entry : fs::directory_iterator(templateFolder, ec))
    if (entry.is_directory(ec) &&
        std::find(folders.begin(), folders.end(), entry.path().filename()) == folders.end())
      folders.push_back(entry.path().filename());

  std::vector<std::string> made;
  for (const auto& d : folders) {
    if (fs::exists(target / d, ec)) continue;
    if (!fs::create_directories(target / d, ec))
      throw std::runtime_error("cannot make " + (target / d).string() + ": " + ec.message());
    made.push_back((d / "").string());
  }
  // The template may be read-only (under /etc); the copy is the operator's
  // to change, as the umask says. The codes are for the operator alone.
  WriteNew(target / kDefinitions, definitions, 0666);
  made.emplace_back(kDefinitions);
  if (withAccessCodes) {
    WriteNew(target / kAccessCodes, codes, 0600, true);
    made.emplace_back(kAccessCodes);
  }
  return made;
}

std::string MissingDefinitionsAdvice(const fs::path& folder, const fs::path& programFolder,
                                     const std::string& programName) {
  std::string text = programName + ": there is no " + kDefinitions + " in " + folder.string() +
                     " (the folder it was started in).\n"
                     "The console works in a folder of its own: KX410.DEF holds its settings (serial\n"
                     "port, baud rate, cable or modem, data folder), ACCESS.DEF the access codes of\n"
                     "the service functions, and downloads go into the data folder.\n";
  const auto found = FindTemplateFolder(programFolder);
  if (!found) {
    text += "The ready-made template was not found (looked in";
    for (const auto& c : TemplateCandidates(programFolder)) {
      text += ' ';  // in two steps: GCC 12 at -O3 warns (-Wrestrict) on " " + std::string
      text += c.string();
    }
    text += "): reinstall the kx410 package, or start it in a folder that holds KX410.DEF.\n";
    return text;
  }
  const bool checkout = found->filename() == "work";
  if (checkout) {
    text += "To start in the ready working folder:\n    cd " + found->string() + " && " + programName + "\n";
    text += "or, to make this folder a working folder (copies KX410.DEF from " + found->string() + "):\n";
  } else {
    text += "To make this folder a working folder (copies KX410.DEF from " + found->string() + "):\n";
  }
  text += "    " + programName + " --init\n";
  text += "(the access codes too, with " + programName + " --init --with-access-codes)\n";
  if (!checkout)
    text += "for example in a folder of your own:\n    mkdir -p ~/kx410 && cd ~/kx410 && " + programName +
            " --init\n";
  return text;
}

}  // namespace kx410
