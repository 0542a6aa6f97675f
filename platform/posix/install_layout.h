#pragma once
// Where the installed pieces are, found from the running program's own
// folder so that any install prefix works (and the build folder of a
// checkout, whose ready working folder is ../work):
//   PREFIX/bin/kx410, PREFIX/bin/kx410-sim
//   PREFIX/share/kx410/template/   KX410.DEF, ACCESS.DEF, data/
// and the first run in a folder that is not yet a working folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kx410 {

// The folders a template may be in, in order, for a program in `programFolder`.
std::vector<std::filesystem::path> TemplateCandidates(const std::filesystem::path& programFolder);

// The first candidate holding a KX410.DEF.
std::optional<std::filesystem::path> FindTemplateFolder(const std::filesystem::path& programFolder);

// A companion program (kx410-sim): beside the running program, else in the
// folders of PATH. Empty when neither has it.
std::string FindCompanionProgram(const std::filesystem::path& programFolder, const std::string& name);

// Copies the template's KX410.DEF and ACCESS.DEF into `target` and makes
// its folders (data/) there, empty. Refuses, copying nothing, when any file it
// would write is there already. Returns what it made (for the operator);
// throws std::runtime_error saying what is in the way or what failed.
std::vector<std::string> InitWorkingFolder(const std::filesystem::path& templateFolder,
                                           const std::filesystem::path& target);

// The explanation for a start in a folder without KX410.DEF: which folder
// was looked in, and how to start in the ready folder or make this one
// with --init. `programName` is how the operator called the program.
std::string MissingDefinitionsAdvice(const std::filesystem::path& folder,
                                     const std::filesystem::path& programFolder,
                                     const std::string& programName);

}  // namespace kx410
