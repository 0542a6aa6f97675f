#include "platform/files.h"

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
      for (c = std::fgetc(f_); c != EOF && c != '"' && c != '\n'; c = std::fgetc(f_))
        item += static_cast<char>(c);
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
