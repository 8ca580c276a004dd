// The unpacking file calls on Windows, straight on the Win32 file API. Every user of the
// core links them through it (see src/win32/CMakeLists.txt), like the AES block.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "core/archive/ZipFiles.h"
#include "core/archive/ZipReader.h"
#include "win32/base/InUseRetry.h"
#include "win32/base/ScopedHandle.h"
#include "win32/base/SystemError.h"
#include "win32/base/WinText.h"

namespace cvl {
namespace {

// Every failure in this file leaves as an EZipError carrying a readable reason; being noreturn
// lets functions such as CreateFolder end on it without a return value.
[[noreturn]] void Fail(std::u16string reason) { throw EZipError(std::move(reason)); }

// Reads the thread's last error when it is called, so it belongs right after the failing system
// call it describes.
std::u16string LastErrorText() { return SystemErrorMessage(::GetLastError()); }

// Reads archive bytes at absolute offsets from one open handle; the size is taken once, at
// construction, so later growth of the file is not seen.
class TFileSource : public TZipSource {
 public:
  explicit TFileSource(TScopedHandle file) : FFile(std::move(file)) {
    LARGE_INTEGER size{};
    // A size that cannot be learned fails construction, so no source exists without a valid FSize.
    if (!::GetFileSizeEx(FFile.Get(), &size)) Fail(u"the archive cannot be read");
    FSize = static_cast<std::uint64_t>(size.QuadPart);
  }
  std::uint64_t Size() const override { return FSize; }
  void ReadAt(std::uint64_t offset, char* bytes, std::size_t size) override {
    while (size > 0) {
      // A synchronous handle reads at the offset given in OVERLAPPED, so threads with
      // handles of their own never seek.
      OVERLAPPED at{};
      // The 64-bit offset is split into two halves: offset 0x100000010 gives Offset 0x10 and
      // OffsetHigh 1.
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      // ReadFile takes a DWORD count, so each call asks for at most 1 GiB; a 3 GiB read takes
      // three passes.
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
      DWORD got = 0;
      // Zero bytes read means the file ended before `size` bytes came; that is a failure, not an
      // endless loop.
      if (!::ReadFile(FFile.Get(), bytes, wanted, &got, &at) || got == 0) Fail(u"the archive cannot be read");
      bytes += got;
      offset += got;
      size -= got;
    }
  }

 private:
  TScopedHandle FFile;
  std::uint64_t FSize = 0;
};

HANDLE Handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// The output file's handle, kept as a number in the platform-free header, handed to
// an owner: the number says "none" afterwards.
HANDLE TakeHandle(std::intptr_t& value) {
  // std::exchange returns the held value and leaves INVALID_HANDLE_VALUE behind, so the destructor
  // and Close never both close one handle.
  return Handle(std::exchange(value, reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)));
}

}  // namespace

char16_t PathSeparator() { return u'\\'; }
// Both slashes are accepted as separators, though PathSeparator only ever writes the backslash.
bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

TPathKind PathKind(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(ToWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return TPathKind::None;
  // The reparse point is tested before the folder bit, so a link to a folder reports Link, not
  // Folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TPathKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TPathKind::Folder : TPathKind::File;
}

bool CreateFolder(const std::u16string& path) {
  if (::CreateDirectoryW(ToWide(path).c_str(), nullptr)) return true;
  // True only when the folder is newly made; a name already taken gives false, and any other error
  // raises.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  Fail(u"the folder \"" + path + u"\" cannot be made: " + LastErrorText());
}

void MovePath(const std::u16string& from, const std::u16string& to) {
  const std::wstring source = ToWide(from), target = ToWide(to);
  // A file of the client that another program (a scanner, the running game) holds for a
  // moment is waited for; the move of a file held all along fails, and is undone.
  if (!RetryWhileInUse([&] { return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE; })) {
    Fail(u"\"" + to + u"\" cannot be put in place: " + LastErrorText());
  }
}

bool RemovePath(const std::u16string& path) noexcept {
  try {
    const std::wstring name = ToWide(path);
    // Tried as a file first, then as an empty folder; an exception from the text conversion
    // becomes false, keeping the noexcept promise.
    return ::DeleteFileW(name.c_str()) || ::RemoveDirectoryW(name.c_str());
  } catch (...) {
    return false;
  }
}

void RemoveTree(const std::u16string& path) noexcept {
  try {
    const std::wstring folder = ToWide(path);
    {
      // Closed before the folder itself is removed.
      WIN32_FIND_DATAW found{};
      const TScopedFindHandle search(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                                        FindExSearchNameMatch, nullptr, 0));
      while (search.Valid()) {
        const std::wstring name = found.cFileName;
        const std::wstring item = folder + L"\\" + name;
        const DWORD attributes = found.dwFileAttributes;
        if (name == L"." || name == L"..") {
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          // Only real folders are recursed into, so the contents a folder link points at are never
          // deleted.
          RemoveTree(FromWide(item));
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
          ::RemoveDirectoryW(item.c_str());  // a link to a folder: the link only
        } else {
          ::DeleteFileW(item.c_str());
        }
        // A failing FindNextFileW, at the end of the listing or on an error, ends the loop;
        // removal is best effort and errors are ignored.
        if (!::FindNextFileW(search.Get(), &found)) break;
      }
    }
    ::RemoveDirectoryW(folder.c_str());
  } catch (...) {
  }
}

std::uint64_t FreeSpace(const std::u16string& path) {
  ULARGE_INTEGER available{};
  // An unknown free space reads as UINT64_MAX, so a comparison against a needed size passes when
  // the space cannot be learned.
  if (!::GetDiskFreeSpaceExW(ToWide(path).c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
  return available.QuadPart;
}

std::vector<std::u16string> ListFolder(const std::u16string& path) {
  WIN32_FIND_DATAW found{};
  const TScopedFindHandle search(::FindFirstFileExW((ToWide(path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                                    FindExSearchNameMatch, nullptr, 0));
  // A folder that cannot be opened raises; an empty one still yields "." and "..", so it returns
  // an empty list.
  if (!search.Valid()) Fail(u"the folder \"" + path + u"\" cannot be read: " + LastErrorText());
  std::vector<std::u16string> names;
  // do-while, because FindFirstFileExW has already filled `found` with the first entry.
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(FromWide(name));
  } while (::FindNextFileW(search.Get(), &found));
  return names;
}

namespace {

// The mark, open without sharing for as long as its unpack runs; the system closes it
// when the process ends, however it ends.
class TWin32OwnerMark final : public TOwnerMark {
 public:
  explicit TWin32OwnerMark(TScopedHandle file) : FFile(std::move(file)) {}

 private:
  TScopedHandle FFile;
};

}  // namespace

std::unique_ptr<TOwnerMark> HoldOwnerMark(const std::u16string& path) {
  // Share mode 0 with CREATE_ALWAYS creates or empties the mark and keeps every other open out
  // while this handle lives.
  TScopedHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail(u"a file cannot be written in the target folder");
  return std::make_unique<TWin32OwnerMark>(std::move(file));
}

bool OwnerMarkHeld(const std::u16string& path) {
  TScopedHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  // Only a sharing violation counts as held; a missing mark or one that opens means no holder, and
  // the probe handle closes on return.
  return !file && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

std::unique_ptr<TZipSource> OpenZipSource(const std::u16string& path) {
  // Opened sharing read and write, so other programs may keep the archive open while it is read.
  TScopedHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail(u"the archive cannot be opened");
  return std::make_unique<TFileSource>(std::move(file));
}

TOutputFile::TOutputFile(const std::u16string& path)
    : FHandle(reinterpret_cast<std::intptr_t>(::CreateFileW(ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr))) {
  // A failed open fails construction, so a constructed TOutputFile always starts with a valid
  // handle.
  if (Handle(FHandle) == INVALID_HANDLE_VALUE) Fail(u"a file cannot be written in the target folder");
}

// Closes whatever handle is still held and ignores the result; after Close the number already says
// none.
TOutputFile::~TOutputFile() { const TScopedHandle file(TakeHandle(FHandle)); }

void TOutputFile::Write(std::string_view data) {
  while (!data.empty()) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(Handle(FHandle), data.data(), wanted, &written, nullptr) || written == 0) {
      Fail(u"a file cannot be written in the target folder");
    }
    // A partial write continues from the first unwritten byte.
    data.remove_prefix(written);
  }
}

void TOutputFile::Flush() {
  if (!::FlushFileBuffers(Handle(FHandle))) Fail(u"a file cannot be written in the target folder");
}

void TOutputFile::Close() {
  TScopedHandle file(TakeHandle(FHandle));
  // A second Close, or a close the system refuses, raises; either way the object holds no handle
  // afterwards.
  if (!file || !file.Close()) Fail(u"a file cannot be written in the target folder");
}

}  // namespace cvl
