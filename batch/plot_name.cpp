/*
 * Brings the typed path and the data path to one absolute, normalized form, so that they can be
 * compared as text without touching the disk, then prints the name in backslash form.
 */
#include "batch/plot_name.h"

#include "common/numbers.h"

namespace kx410::batch {

namespace {

// A path as the host writes it, absolute and without "." or "..".
std::filesystem::path HostPath(const std::filesystem::path& workingFolder, std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::filesystem::path p(path);
  if (p.is_relative()) p = workingFolder / p;
  p = p.lexically_normal();
  // "data/" is the folder "data".
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

std::string DosSeparators(std::string text) {
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

}  // namespace

std::string ConsoleFileName(const std::filesystem::path& workingFolder, const std::string& dataPath,
                            const std::string& typed) {
  const std::filesystem::path file = HostPath(workingFolder, typed);
  const std::string name = file.filename().string();
  const std::string folder = TrimRight(dataPath);
  // The folders are compared normalized, but the data path is printed as the definitions spell it.
  if (!folder.empty() && HostPath(workingFolder, folder) == file.parent_path()) return folder + "\\" + name;
  const std::filesystem::path inside = file.lexically_relative(HostPath(workingFolder, ""));
  // With working folder /w, "sub/a.csv" gives "sub\a.csv"; "../x/a.csv" starts with ".." from
  // there and gives "/x\a.csv".
  if (!inside.empty() && *inside.begin() != "..") return DosSeparators(inside.generic_string());
  return file.parent_path().generic_string() + "\\" + name;
}

}  // namespace kx410::batch
