#pragma once
// The name the plot screen shows for its file. The console always plots
// "<data path>\<name>.csv", and prints that text in the screen's file name
// row; the batch, given any path to the same file, prints what the console
// would. Pure: paths in, a text out.

#include <filesystem>
#include <string>

namespace kx410::batch {

// `typed` is the path given on the command line (relative to
// `workingFolder`, "/" or "\" between folders); `dataPath` the definitions'
// data path. A file in the data folder is "<data path>\<file>"; another one
// inside the working folder its path from there with "\" between folders;
// any other its folder's absolute path, "\" and its name, as the console
// shows a file of a data path set to that folder.
std::string ConsoleFileName(const std::filesystem::path& workingFolder, const std::string& dataPath,
                            const std::string& typed);

}  // namespace kx410::batch
