/*
 * Reads and writes the delta archive: a header of magic and record count, then records that each
 * carry a path, a kind, the new file's size and SHA-256, and a payload. ReadDeltaArchive walks the
 * records in order, bounds-checking every read against the archive's size. It rejects duplicate
 * paths, unknown kinds, deltas whose header disagrees with their record, and trailing bytes.
 * TDeltaArchiveWriter writes the header when it is constructed, appends records one at a time with
 * Add, and in Finish checks that exactly the announced count was added.
 */
#include "core/delta/DeltaArchive.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "core/archive/ZipPath.h"
#include "core/archive/ZipReader.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// Magic, count.
constexpr std::uint64_t kArchiveHeaderSize = 8 + 4;
// Path length, kind, size, SHA-256, payload length: what a record holds besides its
// path and payload.
constexpr std::uint64_t kRecordFixedSize = 2 + 1 + 8 + 32 + 8;
constexpr std::size_t kCopyChunk = 256 * 1024;

[[noreturn]] void Bad(std::u16string_view reason) { throw EDeltaError(std::u16string(reason)); }

// Reads `count` bytes as a little-endian number, last byte first: bytes 34 12 with a count of 2
// give 0x1234.
std::uint64_t Little(const char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// This is the inverse of Little, writing the lowest byte first.
void PutLittle(std::string& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Read(TZipSource& archive, std::uint64_t at, std::uint64_t size) {
  // The bounds test is written as a subtraction so that `at + size` cannot overflow. A 100-byte
  // archive accepts at=90 and size=10, and refuses size=11.
  if (at > archive.Size() || size > archive.Size() - at) Bad(u"a record runs past the archive's end");
  std::string bytes(static_cast<std::size_t>(size), '\0');
  archive.ReadAt(at, bytes.data(), bytes.size());
  return bytes;
}

// How Windows would name the file: its folders and name as the unpack would make them,
// in capitals, so that two records for one file are found.
std::u16string FileKey(const std::u16string& path) {
  std::vector<std::u16string> parts;
  try {
    parts = SafeEntryPath(path);
  } catch (const EZipError& error) {
    Bad(error.Message());
  }
  if (parts.empty()) Bad(u"a record has no file name");
  std::u16string key;
  for (const std::u16string& part : parts) key += UpperAscii(part) + u"/";
  return key;
}

}  // namespace

std::vector<TDeltaArchiveEntry> ReadDeltaArchive(TZipSource& archive) {
  const std::string header = Read(archive, 0, kArchiveHeaderSize);
  if (std::memcmp(header.data(), kDeltaArchiveMagic, 8) != 0) Bad(u"it is no delta archive");
  const std::uint64_t count = Little(header.data() + 8, 4);
  // Every record takes more than its fixed part: a count the file cannot hold is a lie.
  if (count > (archive.Size() - kArchiveHeaderSize) / kRecordFixedSize) Bad(u"it announces more records than it holds");
  std::vector<TDeltaArchiveEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::set<std::u16string> keys;
  std::uint64_t at = kArchiveHeaderSize;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t pathLength = Little(Read(archive, at, 2).data(), 2);
    TDeltaArchiveEntry entry;
    entry.Path = Read(archive, at + 2, pathLength);
    // These are the 49 bytes after the path: the kind at 0, the size at 1, the SHA-256 at 9, and
    // the payload length at 41.
    const std::string fixed = Read(archive, at + 2 + pathLength, kRecordFixedSize - 2);
    const std::u16string path = Utf8ToUtf16(entry.Path);
    // Text that does not survive a round trip from UTF-8 to UTF-16 and back is refused, so the
    // stored bytes and the name used on disk stay the same.
    if (Utf16ToUtf8(path) != entry.Path) Bad(u"a record's path is no UTF-8 text");
    if (!keys.insert(FileKey(path)).second) Bad(u"\"" + path + u"\" is in the archive twice");
    const auto kind = static_cast<unsigned char>(fixed[0]);
    if (kind > static_cast<unsigned char>(TDeltaEntryKind::Delta)) Bad(u"\"" + path + u"\" is of an unknown kind");
    entry.Kind = static_cast<TDeltaEntryKind>(kind);
    entry.Size = Little(fixed.data() + 1, 8);
    std::memcpy(entry.Sha256.data(), fixed.data() + 9, 32);
    entry.PayloadLength = Little(fixed.data() + 41, 8);
    entry.PayloadOffset = at + 2 + pathLength + (kRecordFixedSize - 2);
    if (entry.PayloadOffset > archive.Size() || entry.PayloadLength > archive.Size() - entry.PayloadOffset) {
      Bad(u"\"" + path + u"\" runs past the archive's end");
    }
    if (entry.Kind == TDeltaEntryKind::Delta) {
      entry.Delta = ReadDeltaHeader(archive, entry.PayloadOffset, entry.PayloadLength);
      if (entry.Delta.NewSize != entry.Size || entry.Delta.NewSha256 != entry.Sha256) {
        Bad(u"the delta of \"" + path + u"\" builds another file than its record says");
      }
    }
    // Records are contiguous, so each one starts where the last payload ended, and the final check
    // requires the last record to end exactly at the archive's end.
    at = entry.PayloadOffset + entry.PayloadLength;
    entries.push_back(std::move(entry));
  }
  if (at != archive.Size()) Bad(u"bytes follow the last record");
  return entries;
}

TDeltaArchiveWriter::TDeltaArchiveWriter(TZipOutput& output, std::uint32_t count) : FOutput(output), FCount(count) {
  // Only the magic's 8 characters are written; its terminating NUL is left out.
  std::string header(kDeltaArchiveMagic, 8);
  PutLittle(header, count, 4);
  FOutput.Write(header);
}

void TDeltaArchiveWriter::Add(std::string_view path, TDeltaEntryKind kind, std::uint64_t size,
                              const TSha256Digest& sha256, TZipSource& payload) {
  if (FAdded == FCount) throw EZipError(u"more records than announced");
  // The path length is stored in 2 bytes, so 65535 is the largest path a record can carry.
  if (path.size() > 0xFFFF) throw EZipError(u"a path is too long for a delta archive");
  std::string record;
  PutLittle(record, path.size(), 2);
  record += path;
  record.push_back(static_cast<char>(kind));
  PutLittle(record, size, 8);
  record.append(reinterpret_cast<const char*>(sha256.data()), sha256.size());
  // The payload's length goes in the record before the payload, which is then copied in 256 KiB
  // chunks so memory stays bounded.
  PutLittle(record, payload.Size(), 8);
  FOutput.Write(record);
  std::vector<char> chunk(kCopyChunk);
  for (std::uint64_t at = 0; at < payload.Size();) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), payload.Size() - at));
    payload.ReadAt(at, chunk.data(), piece);
    FOutput.Write(std::string_view(chunk.data(), piece));
    at += piece;
  }
  ++FAdded;
}

void TDeltaArchiveWriter::Finish() {
  if (FAdded != FCount) throw EZipError(u"fewer records than announced");
}

}  // namespace cvl
