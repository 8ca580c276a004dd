// Applying a delta archive (DeltaArchive.h) to the client folder, and repairing the
// folder from the content store (ContentStore.h): whole or not at all, with the staging
// folder, journal and recovery of an unpack (core/archive/UnpackStaging.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/ZipFiles.h"
#include "core/release/LevelManifest.h"

namespace cvl {

// The folder inside the client folder where store objects wait to be staged, and an
// object's file there ("<folder>/<sha256 hex>"). Leftovers go with the next recovery.
inline constexpr char16_t kStoreObjectsFolder[] = u".cvl-objects";
std::u16string StoreObjectFile(const std::u16string& target, const TSha256Digest& sha256);

// Progress of a long step: bytes done, bytes in all.
using TBytesProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// What the files' current versions decided for each record of a delta archive: built from
// its delta, taken from the store, or left as it is (already the new version). Kept from
// FilesToFetchWhole to ApplyDeltaArchive, so that the old files are hashed once: a file
// that changed in between makes the apply fail (every result is checked, and a file
// left as it is is checked again), never wrong.
struct TDeltaPlan {
  std::u16string Archive;
  std::u16string Target;
  std::uint64_t ArchiveSize = 0;
  std::vector<std::uint8_t> Decisions;  // one a record
};

// The files of a delta archive that must come whole from the store: those whose current
// version in `target` is neither the delta's base nor already the new version (missing,
// changed by the player, damaged); `plan`, when given, receives the decisions. EZipError
// ("Cannot apply <archive>: <reason>") for an archive that cannot be read or is not a
// delta archive.
std::vector<TManifestFile> FilesToFetchWhole(const std::u16string& archive, const std::u16string& target,
                                             IZipFiles& files, const std::atomic<bool>* cancel = nullptr,
                                             TDeltaPlan* plan = nullptr);

// Applies the delta archive to `target`: every file is built in a staging folder (from
// its current version and its delta, once that version's SHA-256 is the delta's base;
// whole from the archive; or from its store object in StoreObjectFile), checked against
// its SHA-256, and only then all are moved into place. A file already at its new version
// is left as it is. EZipError ("Cannot apply <archive>: <reason>") when anything fails,
// a missing or wrong store object included; the target is then as it was. `cancel` as
// ExtractZipArchive's. A `plan` FilesToFetchWhole made for this archive and target spares
// hashing the old files again.
void ApplyDeltaArchive(const std::u16string& archive, const std::u16string& target, IZipFiles& files,
                       const std::atomic<bool>* cancel = nullptr, const TBytesProgress& progress = {},
                       const TDeltaPlan* plan = nullptr);

// The files of `manifest` that `target` does not hold as listed: missing, of another
// size, or of another SHA-256 (only hashed when the size is right). `progress` hears the
// bytes checked of all the manifest's. EZipError when cancelled.
std::vector<TManifestFile> DamagedFiles(const TReleaseManifest& manifest, const std::u16string& target,
                                        IZipFiles& files, const std::atomic<bool>* cancel = nullptr,
                                        const TBytesProgress& progress = {});

// Puts the store objects of `damaged` (in StoreObjectFile) into place, whole or not at
// all, each checked against its SHA-256. EZipError ("Cannot repair <target>: <reason>").
void PlaceStoreObjects(const std::vector<TManifestFile>& damaged, const std::u16string& target, IZipFiles& files,
                       const std::atomic<bool>* cancel = nullptr);

}  // namespace cvl
