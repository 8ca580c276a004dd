// The unpacking file calls on POSIX systems: paths are UTF-8 on disk.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/text/Text.h"
#include "core/archive/ZipFiles.h"
#include "core/archive/ZipReader.h"

namespace cvl {
namespace {

// Paths stay UTF-16 in the program and are turned into UTF-8 for each system call.
std::string OnDisk(const std::u16string& path) { return Utf16ToUtf8(path); }

std::u16string SystemText(int error) { return Utf8ToUtf16(std::strerror(error)); }

// Every failure here reaches the caller as an EZipError carrying a readable reason.
[[noreturn]] void Fail(std::u16string reason) { throw EZipError(std::move(reason)); }

// Owns the descriptor from construction on. A descriptor that is not a regular file is closed
// before the throw, so it never outlives the failed constructor; the size is read once, at open.
class TFileSource : public TZipSource {
 public:
  explicit TFileSource(int fd) : FFd(fd) {
    struct stat info {};
    if (::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(FFd);
      Fail(u"the archive cannot be opened");
    }
    FSize = static_cast<std::uint64_t>(info.st_size);
  }
  ~TFileSource() override { ::close(FFd); }
  std::uint64_t Size() const override { return FSize; }
  // pread reads at an offset without moving a shared file position. A call cut off by a signal is
  // repeated and a short read continues from where it stopped; an error, or the end of the file
  // before size bytes, throws.
  void ReadAt(std::uint64_t offset, char* bytes, std::size_t size) override {
    while (size > 0) {
      const ssize_t got = ::pread(FFd, bytes, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) Fail(u"the archive cannot be read");
      bytes += got;
      offset += static_cast<std::uint64_t>(got);
      size -= static_cast<std::size_t>(got);
    }
  }

 private:
  int FFd;
  std::uint64_t FSize = 0;
};

}  // namespace

char16_t PathSeparator() { return u'/'; }
bool IsPathSeparator(char16_t c) { return c == u'/'; }

// lstat does not follow links, so a link is reported as Link rather than as what it points to; a
// path that cannot be examined counts as None.
TPathKind PathKind(const std::u16string& path) {
  struct stat info {};
  if (::lstat(OnDisk(path).c_str(), &info) != 0) return TPathKind::None;
  if (S_ISLNK(info.st_mode)) return TPathKind::Link;
  return S_ISDIR(info.st_mode) ? TPathKind::Folder : TPathKind::File;
}

// True when the folder was made, false when something already exists at the path, whether or not a
// folder; any other error throws. errno is saved first, as building the message may change it.
bool CreateFolder(const std::u16string& path) {
  if (::mkdir(OnDisk(path).c_str(), 0777) == 0) return true;
  const int error = errno;
  if (error == EEXIST) return false;
  Fail(u"the folder \"" + path + u"\" cannot be made: " + SystemText(error));
}

// rename replaces a file already at the target.
void MovePath(const std::u16string& from, const std::u16string& to) {
  if (::rename(OnDisk(from).c_str(), OnDisk(to).c_str()) != 0) {
    Fail(u"\"" + to + u"\" cannot be put in place: " + SystemText(errno));
  }
}

// A file goes with unlink, an empty folder with rmdir; a folder with entries stays and gives
// false. Any exception, such as from the path's conversion, becomes false.
bool RemovePath(const std::u16string& path) noexcept {
  try {
    const std::string name = OnDisk(path);
    return ::unlink(name.c_str()) == 0 || ::rmdir(name.c_str()) == 0;
  } catch (...) {
    return false;
  }
}

// Errors are dropped: the error_code overload does not throw for them, and the catch takes
// anything the conversion throws.
void RemoveTree(const std::u16string& path) noexcept {
  try {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(OnDisk(path)), ec);  // links are removed, not followed
  } catch (...) {
  }
}

// Blocks free to unprivileged users times the fragment size; when the query fails the result is
// UINT64_MAX, so a failed query counts as unlimited space.
std::uint64_t FreeSpace(const std::u16string& path) {
  struct statvfs info {};
  if (::statvfs(OnDisk(path).c_str(), &info) != 0) return UINT64_MAX;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Names come in the order readdir gives, without "." and ".."; the folder is closed on the normal
// path and when a conversion throws.
std::vector<std::u16string> ListFolder(const std::u16string& path) {
  DIR* folder = ::opendir(OnDisk(path).c_str());
  if (folder == nullptr) Fail(u"the folder \"" + path + u"\" cannot be read: " + SystemText(errno));
  std::vector<std::u16string> names;
  try {
    while (const dirent* item = ::readdir(folder)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.push_back(Utf8ToUtf16(name));
    }
  } catch (...) {
    ::closedir(folder);
    throw;
  }
  ::closedir(folder);
  return names;
}

namespace {

// The mark's descriptor, locked; the lock goes with the descriptor, or the process.
class TPosixOwnerMark final : public TOwnerMark {
 public:
  explicit TPosixOwnerMark(int fd) : FFd(fd) {}
  // Closing the descriptor also lets go of its flock.
  ~TPosixOwnerMark() override { ::close(FFd); }
  TPosixOwnerMark(const TPosixOwnerMark&) = delete;
  TPosixOwnerMark& operator=(const TPosixOwnerMark&) = delete;

 private:
  int FFd;
};

}  // namespace

// Creates the mark if it is missing and takes an exclusive lock without waiting; if another holder
// has it, this throws at once. The lock lasts as long as the returned object.
std::unique_ptr<TOwnerMark> HoldOwnerMark(const std::u16string& path) {
  const int fd = ::open(OnDisk(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail(u"a file cannot be written in the target folder");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    Fail(u"the staging folder is in use");
  }
  return std::make_unique<TPosixOwnerMark>(fd);
}

// True only when the lock is refused because another holder has it; a missing file, or any other
// failure, gives false. A lock that this probe gets is dropped again by the close.
bool OwnerMarkHeld(const std::u16string& path) {
  const int fd = ::open(OnDisk(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

std::unique_ptr<TZipSource> OpenZipSource(const std::u16string& path) {
  const int fd = ::open(OnDisk(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(u"the archive cannot be opened");
  return std::make_unique<TFileSource>(fd);
}

// O_TRUNC empties a file already there; O_CLOEXEC keeps the descriptor out of started programs.
TOutputFile::TOutputFile(const std::u16string& path)
    : FHandle(::open(OnDisk(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  if (FHandle < 0) Fail(u"a file cannot be written in the target folder");
}

TOutputFile::~TOutputFile() {
  if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

// write may take only part of the data or be cut off by a signal; the loop goes on until all of it
// is written.
void TOutputFile::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(static_cast<int>(FHandle), data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail(u"a file cannot be written in the target folder");
    data.remove_prefix(static_cast<std::size_t>(written));
  }
}

// fsync asks the system to put the written data on storage before the file is closed.
void TOutputFile::Flush() {
  if (::fsync(static_cast<int>(FHandle)) != 0) Fail(u"a file cannot be written in the target folder");
}

// The handle is set to -1 before close, so the destructor never closes it again, even when this
// close fails and throws.
void TOutputFile::Close() {
  const int fd = static_cast<int>(FHandle);
  FHandle = -1;
  if (::close(fd) != 0) Fail(u"a file cannot be written in the target folder");
}

}  // namespace cvl
