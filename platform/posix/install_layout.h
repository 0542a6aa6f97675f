#pragma once
// Where the installed pieces are, found from the running program's own
// folder so that any install prefix works:
//   PREFIX/bin/kx410, PREFIX/bin/kx410-sim, PREFIX/bin/kx410-batch
//   the site defaults for new working folders, KX410.DEF and ACCESS.DEF:
//   /etc/kx410/ for the prefix /usr (the Debian package), else PREFIX/etc/kx410/
// A build folder, wherever it is, holds a generated file naming its
// source's ready working folder (work/), which then serves as the template.
// And the first run in a folder that is not yet a working folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kx410 {

// The file a build folder writes beside its programs: one line, the
// absolute path of the checkout's work/ folder.
inline constexpr const char* kBuildTreeTemplateFile = "kx410-source-work.path";

// The folders a template may be in, in order, for a program in `programFolder`.
std::vector<std::filesystem::path> TemplateCandidates(const std::filesystem::path& programFolder);

// The first candidate holding a KX410.DEF.
std::optional<std::filesystem::path> FindTemplateFolder(const std::filesystem::path& programFolder);

// A companion program (kx410-sim): beside the running program, else in the
// folders of PATH. Empty when neither has it.
std::string FindCompanionProgram(const std::filesystem::path& programFolder, const std::string& name);

// Copies the template's KX410.DEF into `target` and makes there, empty, the
// data folder it names (when that is a folder below the working folder)
// and the template's own folders. The access codes (ACCESS.DEF) are copied
// only `withAccessCodes`, and the copy is readable by its owner alone.
// Refuses, copying nothing, when any file it would write is there already.
// Returns what it made (for the operator); throws std::runtime_error saying
// what is in the way or what failed.
std::vector<std::string> InitWorkingFolder(const std::filesystem::path& templateFolder,
                                           const std::filesystem::path& target, bool withAccessCodes = false);

// The explanation for a start in a folder without KX410.DEF: which folder
// was looked in, and how to start in the ready folder or make this one
// with --init. `programName` is how the operator called the program.
std::string MissingDefinitionsAdvice(const std::filesystem::path& folder,
                                     const std::filesystem::path& programFolder, const std::string& programName);

}  // namespace kx410
