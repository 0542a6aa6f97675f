#pragma once
// Sequential text files: the definitions file, data files and plots.
// Every failure throws PlatformError::OfFile with the operator's code (76
// path not found, 75 access refused, 71 not ready, 53 file not found, 61
// disk full, 57 any other input/output error), the path and the system's
// reason.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "common/failure.h"

namespace kx410 {

class TextReader {
 public:
  virtual ~TextReader() = default;
  virtual bool AtEnd() = 0;
  // One line without its CR LF (or LF).
  virtual std::string ReadLine() = 0;
  // The same for a line of at most `maxLength` characters; nullopt for a
  // longer one, whose rest is passed over without being kept, so a file
  // that is no text file cannot fill the memory.
  virtual std::optional<std::string> ReadLine(size_t maxLength) {
    std::string line = ReadLine();
    if (line.size() > maxLength) return std::nullopt;
    return line;
  }
  // One item: a quoted text without its quotes, or an unquoted run up to
  // the next comma or line end with blanks at both ends dropped. The comma
  // or line end after the item is consumed.
  virtual std::string ReadItem() = 0;
};

class TextWriter {
 public:
  virtual ~TextWriter() = default;
  // Writes text that ends with a whole line. A write that fails leaves the
  // file as the last write that succeeded left it (when the disk fills up
  // in the middle of a line, the part that was written is taken off), so a
  // file that is written on later never continues a line cut short.
  virtual void Write(const std::string& text) = 0;
  // The text followed by CR LF.
  void WriteLine(const std::string& text) { Write(text + "\r\n"); }
  // Flushes and closes; errors surface here rather than being lost.
  virtual void Close() = 0;
};

class TextFiles {
 public:
  virtual ~TextFiles() = default;
  // Paths are taken relative to the working folder unless absolute.
  virtual std::unique_ptr<TextReader> OpenRead(const std::string& path) = 0;
  // A settings file (KX410.DEF, ACCESS.DEF), read whole as ReadSettingsFile
  // reads it: only a regular file of a settings file's size is taken.
  virtual std::unique_ptr<TextReader> OpenSettings(const std::string& path) = 0;
  virtual std::unique_ptr<TextWriter> OpenWrite(const std::string& path) = 0;
  virtual std::unique_ptr<TextWriter> OpenAppend(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual std::filesystem::path WorkingFolder() const = 0;
};

// Files on the host's disk under a working folder.
class DiskFiles : public TextFiles {
 public:
  explicit DiskFiles(std::filesystem::path workingFolder);
  std::unique_ptr<TextReader> OpenRead(const std::string& path) override;
  std::unique_ptr<TextReader> OpenSettings(const std::string& path) override;
  std::unique_ptr<TextWriter> OpenWrite(const std::string& path) override;
  std::unique_ptr<TextWriter> OpenAppend(const std::string& path) override;
  bool Exists(const std::string& path) override;
  std::filesystem::path WorkingFolder() const override { return root_; }

  std::filesystem::path Resolve(const std::string& path) const;

 private:
  std::filesystem::path root_;
};

// Writes a whole file at once (an export, a picture) under a name of its
// own in the same folder and renames it over `path` when it is complete, so
// a disk that fills up leaves any earlier file as it was and no part of the
// new one. A path that names something other than a regular file (a
// device, a pipe) is written to directly. Throws PlatformError::OfFile.
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// The largest settings file taken: the definitions file is 19 short lines,
// ports.conf and ACCESS.DEF a few; anything larger is not one of them.
inline constexpr size_t kSettingsFileLimit = 64 * 1024;

// A file that is no settings file at all (code 75, the file named in the
// detail): told apart from one this user may not read.
class NotASettingsFile : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// The text of a small settings file, with a UTF-8 byte-order mark (which
// some editors put first) taken off. A folder, a FIFO, a device or a link
// to one is refused without being read or waited for, and so is a file
// larger than `limit`: NotASettingsFile, whose detail names the file and
// what it is. A missing file is 53 (76 for a missing folder), as OpenRead.
std::string ReadSettingsFile(const std::filesystem::path& path, size_t limit = kSettingsFileLimit);

// What a file that is not a regular file is (`mode` as stat gives it), in
// the words of a message: "a folder", "a FIFO", "a device", ...
std::string FileKindText(mode_t mode);

// The failure code for an errno value from opening, reading or writing.
int FileFailureCode(int err);
// The same for opening `p`: a missing folder on the way is 76, not 53.
int OpenFailureCode(const std::filesystem::path& p, int err);

}  // namespace kx410
