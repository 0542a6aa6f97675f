#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/failure.h"

namespace kx410 {

int FileFailureCode(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ELOOP: return kPathNotFound;  // a folder on the way cannot be reached
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENAMETOOLONG:
    case ETXTBSY: return kPathFileAccess;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return kDiskNotReady;
    default: return kDeviceIoError;
  }
}

// A missing file is 53, but a missing folder on the way to it is 76: the
// operator's remedy differs (fix the data path, not the file name).
int OpenFailureCode(const std::filesystem::path& p, int err) {
  int code = FileFailureCode(err);
  if (err == ENOENT) {
    std::error_code ec;
    const auto parent = p.parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ec)) code = kPathNotFound;
  }
  return code;
}

namespace {

[[noreturn]] void ThrowOpenFailure(const std::filesystem::path& p, int err) {
  throw PlatformError::OfFile(OpenFailureCode(p, err), p.string(), std::strerror(err));
}

[[noreturn]] void ThrowFailure(const std::filesystem::path& p, int err) {
  throw PlatformError::OfFile(FileFailureCode(err), p.string(), std::strerror(err));
}

// Opens for reading what is a file: a folder opens on this system, and
// reads fail only later, so it is refused here with the reason it has.
std::FILE* OpenForReading(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenFailure(p, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    ThrowFailure(p, err);
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int err = errno;
    ::close(fd);
    ThrowFailure(p, err);
  }
  return f;
}

class DiskReader : public TextReader {
 public:
  DiskReader(std::FILE* f, std::filesystem::path path) : f_(f), path_(std::move(path)) {}
  ~DiskReader() override { std::fclose(f_); }

  bool AtEnd() override {
    const int c = std::fgetc(f_);
    if (c == EOF) {
      CheckError();
      return true;
    }
    std::ungetc(c, f_);
    return false;
  }

  std::string ReadLine() override {
    std::string line;
    ReadInto(line, std::string::npos);
    return line;
  }

  std::optional<std::string> ReadLine(size_t maxLength) override {
    std::string line;
    // One more for the CR of a CR LF line end.
    if (!ReadInto(line, maxLength + 1) || line.size() > maxLength) return std::nullopt;
    return line;
  }

  std::string ReadItem() override {
    int c = std::fgetc(f_);
    while (c == ' ') c = std::fgetc(f_);
    std::string item;
    if (c == '"') {
      for (c = std::fgetc(f_); c != EOF && c != '"' && c != '\n'; c = std::fgetc(f_)) item += static_cast<char>(c);
      if (c == '"') c = std::fgetc(f_);
      while (c == ' ') c = std::fgetc(f_);
    } else {
      for (; c != EOF && c != ',' && c != '\n'; c = std::fgetc(f_)) item += static_cast<char>(c);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\r')) item.pop_back();
    }
    if (c == '\r') {
      c = std::fgetc(f_);
      if (c != '\n' && c != EOF) std::ungetc(c, f_);
    }
    if (c == EOF) CheckError();
    return item;
  }

 private:
  // Reads to the end of the line, keeping at most `keep` characters; false
  // when there were more (they are passed over).
  bool ReadInto(std::string& line, size_t keep) {
    bool whole = true;
    for (;;) {
      const int c = std::fgetc(f_);
      if (c == EOF) {
        CheckError();
        break;
      }
      if (c == '\n') break;
      if (line.size() < keep) line += static_cast<char>(c);
      else whole = false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return whole;
  }
  void CheckError() {
    if (std::ferror(f_)) ThrowFailure(path_, errno);
  }
  std::FILE* f_;
  std::filesystem::path path_;
};

// A reader over a text held in memory, read as a file on disk is.
class MemoryReader : public TextReader {
 public:
  explicit MemoryReader(std::string text) : text_(std::move(text)), empty_(text_.empty()) {
    // An empty text is read from a buffer of one byte, of which nothing is
    // taken (fmemopen wants a buffer).
    if (empty_) text_.push_back('\0');
    std::FILE* f = ::fmemopen(text_.data(), text_.size(), "rb");
    if (!f) throw PlatformError(kDeviceIoError, std::strerror(errno));
    reader_ = std::make_unique<DiskReader>(f, std::filesystem::path("(settings text)"));
  }
  using TextReader::ReadLine;
  bool AtEnd() override { return empty_ || reader_->AtEnd(); }
  std::string ReadLine() override { return empty_ ? std::string() : reader_->ReadLine(); }
  std::string ReadItem() override { return empty_ ? std::string() : reader_->ReadItem(); }

 private:
  std::string text_;
  bool empty_;
  std::unique_ptr<DiskReader> reader_;  // closes the stream over text_
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes straight to the descriptor, without a buffer of its own: bytes
// the disk refused must not be written again later, at the close.
class DiskWriter : public TextWriter {
 public:
  DiskWriter(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) whole_ = st.st_size;
  }
  ~DiskWriter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  void Write(const std::string& text) override {
    if (fd_ < 0) throw PlatformError::OfFile(kDeviceIoError, path_.string(), "the file is closed");
    // Every write ends with completed lines and goes to the operating system
    // at once, so a program that is killed leaves no line cut short and none
    // of the lines it received behind.
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = n < 0 ? errno : ENOSPC;
        // Back to the last whole line: a later write, or a later download
        // appended to the same file, starts a line of its own.
        if (done > 0 && whole_ >= 0) (void)!::ftruncate(fd_, whole_);
        ThrowFailure(path_, err);
      }
      done += static_cast<size_t>(n);
    }
    if (whole_ >= 0) whole_ += static_cast<off_t>(done);
  }
  void Close() override {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowFailure(path_, errno);
  }

 private:
  int fd_;
  std::filesystem::path path_;
  off_t whole_ = -1;  // the file's size after the last write that succeeded
};

std::unique_ptr<TextWriter> OpenWriter(const std::filesystem::path& p, int flags) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) ThrowOpenFailure(p, errno);
  return std::make_unique<DiskWriter>(fd, p);
}

bool WriteAll(int fd, std::string_view bytes, int& err) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) ThrowFailure(path, EISDIR);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) ThrowOpenFailure(path, errno);
    int err = 0;
    const bool written = WriteAll(fd, bytes, err);
    if (::close(fd) != 0 && written && errno != EINTR) err = errno;
    if (!written || err != 0) ThrowFailure(path, err);
    return;
  }
  // A link to a file is kept: the new file takes the place of its target.
  std::error_code ec;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    const auto resolved = std::filesystem::canonical(path, ec);
    if (!ec) target = resolved;
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  // A short name of its own, whatever the length of the file's: an
  // over-long name fails at the rename, as that name, and nothing is left.
  std::string part = (folder / ".kx410-XXXXXX").string();
  const int fd = ::mkostemp(part.data(), O_CLOEXEC);
  if (fd < 0) ThrowOpenFailure(target, errno);
  // mkostemp makes the file for its owner only; a finished file has the
  // permissions any new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int err = 0;
  bool written = ::fchmod(fd, 0666 & ~mask) == 0;
  if (!written) err = errno;
  written = written && WriteAll(fd, bytes, err);
  if (::close(fd) != 0 && written && errno != EINTR) {
    err = errno;
    written = false;
  }
  if (written && ::rename(part.c_str(), target.c_str()) != 0) {
    err = errno;
    written = false;
  }
  if (!written) {
    ::unlink(part.c_str());
    ThrowFailure(target, err);
  }
}

DiskFiles::DiskFiles(std::filesystem::path workingFolder) : root_(std::move(workingFolder)) {}

std::filesystem::path DiskFiles::Resolve(const std::string& path) const {
  // Data paths are written the DOS way; the host's separator is "/".
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  std::filesystem::path fp(p);
  return fp.is_absolute() ? fp : root_ / fp;
}

std::unique_ptr<TextReader> DiskFiles::OpenRead(const std::string& path) {
  const auto p = Resolve(path);
  return std::make_unique<DiskReader>(OpenForReading(p), p);
}

std::unique_ptr<TextReader> DiskFiles::OpenSettings(const std::string& path) {
  return std::make_unique<MemoryReader>(ReadSettingsFile(Resolve(path)));
}

std::string FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string ReadSettingsFile(const std::filesystem::path& path, size_t limit) {
  // Opened without waiting: a FIFO would hold the open until a writer
  // came; what it is is asked of the open file itself, so a link is judged
  // by what it points at.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) ThrowOpenFailure(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowOpenFailure(path, errno);
  if (!S_ISREG(st.st_mode))
    throw NotASettingsFile(kPathFileAccess,
                           path.string() + " is " + FileKindText(st.st_mode) + ", not a settings file");
  const auto tooLarge = [&] {
    return NotASettingsFile(kPathFileAccess, path.string() + " is larger than " + std::to_string(limit) +
                                                 " bytes, too large for a settings file");
  };
  if (static_cast<unsigned long long>(st.st_size) > limit) throw tooLarge();
  // Read up to one byte past the limit, for a file that grows meanwhile.
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PlatformError(FileFailureCode(errno), path.string() + ": " + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > limit) throw tooLarge();
  }
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

std::unique_ptr<TextWriter> DiskFiles::OpenWrite(const std::string& path) {
  return OpenWriter(Resolve(path), O_TRUNC);
}

std::unique_ptr<TextWriter> DiskFiles::OpenAppend(const std::string& path) {
  return OpenWriter(Resolve(path), O_APPEND);
}

bool DiskFiles::Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(Resolve(path), ec);
}

}  // namespace kx410
