// The delta archive of a numbered patch: "patch_N.delta", beside "patch_N.zip", holding
// every file the patch changes or adds, each as a delta (DeltaFormat.h) from its version
// at the level before, or whole. All integers little-endian:
//   "CVLDARC1"                 magic, 8 bytes
//   u32 count                  of the records that follow
//   per record:
//     u16 length, path         UTF-8, "/" between folders, relative (as an archive entry's)
//     u8 kind                  0: whole, the payload is a zlib stream (RFC 1950) of the file
//                              1: delta, the payload is a delta of DeltaFormat.h
//     u64 size, 32 bytes       the file's new version: its length and SHA-256
//     u64 length, payload
// The archive ends with the last record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/ZipFiles.h"
#include "core/crypto/EcdsaP256.h"
#include "core/delta/DeltaFormat.h"

namespace cvl {

inline constexpr char kDeltaArchiveMagic[] = "CVLDARC1";
// "patch_N" + this is the delta archive of "patch_N.zip".
inline constexpr char16_t kDeltaArchiveSuffix[] = u".delta";

enum class TDeltaEntryKind : std::uint8_t { Whole = 0, Delta = 1 };

struct TDeltaArchiveEntry {
  std::string Path;  // as written: UTF-8, "/" between folders
  TDeltaEntryKind Kind = TDeltaEntryKind::Whole;
  std::uint64_t Size = 0;  // the new version's
  TSha256Digest Sha256{};
  std::uint64_t PayloadOffset = 0;
  std::uint64_t PayloadLength = 0;
  TDeltaHeader Delta;  // for Kind Delta: the delta's header (its base's size and SHA-256)
};

// The records of a delta archive. EDeltaError for one that is damaged or hostile: a
// record running past the end, bytes after the last, an unknown kind, a path that is no
// safe relative path (as an archive entry's: no drive, no "..", no device name), two
// records for one file (names compared as Windows compares them), a delta whose header
// disagrees with its record.
std::vector<TDeltaArchiveEntry> ReadDeltaArchive(TZipSource& archive);

// Writes a delta archive of `count` records, one Add at a time.
class TDeltaArchiveWriter {
 public:
  TDeltaArchiveWriter(TZipOutput& output, std::uint32_t count);
  // `payload` is the whole of the record's payload: a zlib stream of the file (Whole)
  // or a delta (Delta).
  void Add(std::string_view path, TDeltaEntryKind kind, std::uint64_t size, const TSha256Digest& sha256,
           TZipSource& payload);
  // Raises when fewer records were added than announced.
  void Finish();

 private:
  TZipOutput& FOutput;
  std::uint32_t FCount;
  std::uint32_t FAdded = 0;
};

}  // namespace cvl
