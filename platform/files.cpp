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
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kPathFileAccess;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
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
  throw PlatformError(OpenFailureCode(p, err), p.string() + ": " + std::strerror(err));
}

class DiskReader : public TextReader {
 public:
  explicit DiskReader(std::FILE* f) : f_(f) {}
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
    for (;;) {
      const int c = std::fgetc(f_);
      if (c == EOF) {
        CheckError();
        break;
      }
      if (c == '\n') break;
      line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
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
  void CheckError() {
    if (std::ferror(f_)) throw PlatformError(kDeviceIoError, "read error");
  }
  std::FILE* f_;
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
    reader_ = std::make_unique<DiskReader>(f);
  }
  bool AtEnd() override { return empty_ || reader_->AtEnd(); }
  std::string ReadLine() override { return empty_ ? std::string() : reader_->ReadLine(); }
  std::string ReadItem() override { return empty_ ? std::string() : reader_->ReadItem(); }

 private:
  std::string text_;
  bool empty_;
  std::unique_ptr<DiskReader> reader_;  // closes the stream over text_
};

// What a file that is not a regular file is, in the words of a message.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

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

class DiskWriter : public TextWriter {
 public:
  explicit DiskWriter(std::FILE* f) : f_(f) {}
  ~DiskWriter() override {
    if (f_) std::fclose(f_);
  }
  void Write(const std::string& text) override {
    if (!f_) throw PlatformError(kDeviceIoError, "file is closed");
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size()) Fail();
    // Every write ends with completed lines: they go to the operating system
    // at once, so a program that is killed leaves no line cut short and none
    // of the lines it received behind.
    if (std::fflush(f_) != 0) Fail();
  }
  void Close() override {
    if (!f_) return;
    std::FILE* f = f_;
    f_ = nullptr;
    const bool flushed = std::fflush(f) == 0;
    const int err = errno;
    if (std::fclose(f) != 0 || !flushed) throw PlatformError(FileFailureCode(flushed ? errno : err));
  }

 private:
  [[noreturn]] void Fail() { throw PlatformError(FileFailureCode(errno), std::strerror(errno)); }
  std::FILE* f_;
};

}  // namespace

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
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) ThrowOpenFailure(p, errno);
  return std::make_unique<DiskReader>(f);
}

std::unique_ptr<TextReader> DiskFiles::OpenSettings(const std::string& path) {
  return std::make_unique<MemoryReader>(ReadSettingsFile(Resolve(path)));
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
    throw NotASettingsFile(kPathFileAccess, path.string() + " is " + KindOf(st.st_mode) + ", not a settings file");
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
  const auto p = Resolve(path);
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) ThrowOpenFailure(p, errno);
  return std::make_unique<DiskWriter>(f);
}

std::unique_ptr<TextWriter> DiskFiles::OpenAppend(const std::string& path) {
  const auto p = Resolve(path);
  std::FILE* f = std::fopen(p.c_str(), "ab");
  if (!f) ThrowOpenFailure(p, errno);
  return std::make_unique<DiskWriter>(f);
}

bool DiskFiles::Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(Resolve(path), ec);
}

}  // namespace kx410
