#include "platform/posix/install_layout.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace kx410 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefinitions = "KX410.DEF";

}  // namespace

std::vector<fs::path> TemplateCandidates(const fs::path& programFolder) {
  return {programFolder.parent_path() / "share" / "kx410" / "template",
          programFolder.parent_path() / "work"};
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

std::vector<std::string> InitWorkingFolder(const fs::path& templateFolder, const fs::path& target) {
  // The two settings files, and the folders beside them made empty: the
  // checkout's ready folder doubles as the template, and what the console
  // saved into its data folder is no part of a new one.
  std::vector<fs::path> files, folders;
  std::error_code ec;
  for (const char* name : {kDefinitions, "ACCESS.DEF"})
    if (fs::is_regular_file(templateFolder / name, ec)) files.emplace_back(name);
  for (const auto& entry : fs::directory_iterator(templateFolder, ec))
    if (entry.is_directory()) folders.push_back(entry.path().filename());
  if (ec || files.empty())
    throw std::runtime_error("cannot read the template " + templateFolder.string() +
                             (ec ? ": " + ec.message() : std::string(": it has no KX410.DEF")));

  std::vector<std::string> inTheWay;
  for (const auto& f : files)
    if (fs::exists(target / f, ec)) inTheWay.push_back(f.string());
  if (!inTheWay.empty()) {
    std::string list;
    for (const auto& f : inTheWay) list += (list.empty() ? "" : ", ") + f;
    throw std::runtime_error(target.string() + " has " + list +
                             " already; nothing was copied (move or delete what is there to start afresh)");
  }

  std::vector<std::string> made;
  for (const auto& d : folders) {
    if (fs::exists(target / d, ec)) continue;
    if (!fs::create_directories(target / d, ec))
      throw std::runtime_error("cannot make " + (target / d).string() + ": " + ec.message());
    made.push_back((d / "").string());
  }
  for (const auto& f : files) {
    if (!fs::copy_file(templateFolder / f, target / f, fs::copy_options::none, ec))
      throw std::runtime_error("cannot write " + (target / f).string() + ": " + ec.message());
    // The template may be read-only (under /usr/share); the copy is the
    // operator's to change.
    fs::permissions(target / f, fs::perms::owner_write, fs::perm_options::add, ec);
    made.push_back(f.string());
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
    for (const auto& c : TemplateCandidates(programFolder)) text += " " + c.string();
    text += "): reinstall the kx410 package, or start it in a folder that holds KX410.DEF.\n";
    return text;
  }
  const bool checkout = found->filename() == "work";
  if (checkout) {
    text += "To start in the ready working folder:\n    cd " + found->string() + " && " + programName + "\n";
    text += "or, to make this folder a working folder (copies " + found->string() + "):\n";
  } else {
    text += "To make this folder a working folder (copies " + found->string() + "):\n";
  }
  text += "    " + programName + " --init\n";
  if (!checkout)
    text += "for example in a folder of your own:\n    mkdir -p ~/kx410 && cd ~/kx410 && " + programName + " --init\n";
  return text;
}

}  // namespace kx410
