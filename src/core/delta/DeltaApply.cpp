/*
 * Works out how each record of a delta archive gets its new file, builds those files in a staging
 * folder and moves them into the client folder, and also finds and restores damaged files from the
 * content store. FilesToFetchWhole and ApplyDeltaArchive both read the records with ReadEntries
 * and decide each one with Decide, which hashes the current files. The first returns the records
 * that must come whole from the store and can hand its decisions on in a TDeltaPlan, so that the
 * second need not hash again. StageFile writes and checks one file, and StageAndPlace moves the
 * staged set into place. DamagedFiles and PlaceStoreObjects do the same for a repair, working from
 * a release manifest.
 */
#include "core/delta/DeltaApply.h"

#include <optional>
#include <vector>

#include "core/archive/StagedUpdate.h"
#include "core/archive/ZipPath.h"
#include "core/archive/ZipReader.h"
#include "core/crypto/Sha256Text.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaArchive.h"
#include "core/delta/DeltaDecoder.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::size_t kHashChunk = 256 * 1024;
constexpr std::u16string_view kCancelled = u"it was cancelled";

// Every public entry point runs inside Reporting, which catches EZipError, so failures raised here
// come out with the "Cannot apply" or "Cannot repair" prefix.
[[noreturn]] void Fail(std::u16string_view reason) { throw EZipError(std::u16string(reason)); }

// Size is set whenever a file could be opened; Sha256 stays all zero unless the caller's `hashed`
// flag says it was filled.
struct TDigest {
  std::uint64_t Size = 0;
  TSha256Digest Sha256{};
};

// The file's place below `target`; EZipError for a path no archive entry could have.
std::vector<std::u16string> PathParts(const std::string& path) {
  // The path is checked by the same rules an archive entry's is, so a record cannot point outside
  // `target`.
  std::vector<std::u16string> parts = SafeEntryPath(Utf8ToUtf16(path));
  if (parts.empty()) Fail(u"a file has no name");
  return parts;
}

// Joins the parts one at a time onto `target`; for example "data/maps/a.bin" gives target, "data",
// "maps", "a.bin" in turn.
std::u16string PlaceOf(const std::u16string& target, const std::vector<std::u16string>& parts) {
  std::u16string path = target;
  for (const std::u16string& part : parts) path = JoinPath(std::move(path), part);
  return path;
}

// Hashes `source` whole; `progress` hears the bytes hashed.
TSha256Digest HashOf(TZipSource& source, const std::atomic<bool>* cancel,
                     const std::function<void(std::uint64_t)>& progress = {}) {
  // The file is read in 256 KiB chunks, so memory stays the same whatever the file's size, and
  // cancellation is checked before each chunk.
  const std::unique_ptr<TSha256> hash = CreateSha256();
  std::vector<char> chunk(kHashChunk);
  const std::uint64_t size = source.Size();
  for (std::uint64_t at = 0; at < size;) {
    StopIfCancelled(cancel, kCancelled);
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    source.ReadAt(at, chunk.data(), piece);
    hash->Update(reinterpret_cast<const std::uint8_t*>(chunk.data()), piece);
    at += piece;
    if (progress) progress(at);
  }
  return hash->Finish();
}

// The size and SHA-256 of the file at `path`, hashed only when its size is one of
// `sizes`; nullopt when there is no file to read. Size-only answers carry no digest.
std::optional<TDigest> CurrentVersion(IZipFiles& files, const std::u16string& path,
                                      std::initializer_list<std::uint64_t> sizes, const std::atomic<bool>* cancel,
                                      bool& hashed) {
  // Cleared first so that every early return reports "not hashed".
  hashed = false;
  if (files.PathKind(path) != TPathKind::File) return std::nullopt;
  std::unique_ptr<TZipSource> source;
  try {
    source = files.OpenSource(path);
  } catch (const EZipError&) {
    return std::nullopt;  // unreadable: as good as missing, it is fetched whole
  }
  TDigest digest;
  digest.Size = source->Size();
  for (const std::uint64_t size : sizes) {
    if (size == digest.Size) {
      try {
        // A read error while hashing is treated like an unreadable file, so the file is fetched
        // whole. A cancellation must not be mistaken for that, which is why the catch checks
        // `cancel` before returning.
        digest.Sha256 = HashOf(*source, cancel);
      } catch (const EZipError&) {
        StopIfCancelled(cancel, kCancelled);
        return std::nullopt;
      }
      hashed = true;
      break;
    }
  }
  return digest;
}

// The values are stored as bytes in TDeltaPlan::Decisions, so their order is part of what a plan
// means between FilesToFetchWhole and ApplyDeltaArchive.
enum class TFrom : std::uint8_t { Archive, Delta, Object, Kept };

struct TPlannedFile {
  // Points into the caller's entries vector, so a TPlannedFile must not outlive it.
  const TDeltaArchiveEntry* Entry;
  TFrom From;
  std::u16string Place;
};

// What the current version of a delta record's file asks for.
TFrom DecideDelta(IZipFiles& files, const TDeltaArchiveEntry& entry, const std::u16string& place,
                  const std::atomic<bool>* cancel) {
  bool hashed = false;
  // Only the old size and the new size are worth hashing for. For example, a delta from 1000 bytes
  // to 1200 bytes hashes a current file of 1000 or 1200 bytes, and a file of 999 bytes goes to the
  // store without being read.
  const auto current = CurrentVersion(files, place, {entry.Delta.OldSize, entry.Size}, cancel, hashed);
  // If the file is missing, unreadable, or of neither size, only the store's copy can produce the
  // new version.
  if (!current || !hashed) return TFrom::Object;
  // The new version is tested first. When the old and new sizes and hashes are equal, the file is
  // kept rather than rebuilt.
  if (current->Size == entry.Size && current->Sha256 == entry.Sha256) return TFrom::Kept;
  if (current->Size == entry.Delta.OldSize && current->Sha256 == entry.Delta.OldSha256) return TFrom::Delta;
  return TFrom::Object;
}

// Every record's decision, from `plan` where it was made for this very archive and
// target; a file planned to be kept is looked at again (nothing else would check it).
std::vector<TPlannedFile> Decide(IZipFiles& files, const std::u16string& target,
                                 const std::vector<TDeltaArchiveEntry>& entries, const std::atomic<bool>* cancel,
                                 const TDeltaPlan* plan = nullptr) {
  std::vector<TPlannedFile> decided;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TDeltaArchiveEntry& entry = entries[i];
    std::u16string place = PlaceOf(target, PathParts(entry.Path));
    TFrom from = TFrom::Archive;
    if (entry.Kind == TDeltaEntryKind::Delta) {
      // A planned Delta or Object is reused as it stands, because StageFile checks the result
      // against its SHA-256 anyway. A planned Kept is decided again, because a kept file is never
      // staged and so would otherwise go unchecked.
      const bool planned = plan != nullptr && plan->Decisions[i] != static_cast<std::uint8_t>(TFrom::Kept);
      from = planned ? static_cast<TFrom>(plan->Decisions[i]) : DecideDelta(files, entry, place, cancel);
    }
    decided.push_back({&entry, from, std::move(place)});
  }
  return decided;
}

std::unique_ptr<TZipSource> OpenArchive(IZipFiles& files, const std::u16string& archive) {
  return files.OpenSource(archive);
}

// EDeltaError is turned into EZipError here, because Reporting only catches EZipError.
std::vector<TDeltaArchiveEntry> ReadEntries(TZipSource& source) {
  try {
    return ReadDeltaArchive(source);
  } catch (const EDeltaError& error) {
    Fail(error.Message());
  }
}

// Writes one file into the staging folder from where it comes from, checked.
void StageFile(IZipFiles& files, const std::u16string& target, TZipSource& archive, const TPlannedFile& file,
               const std::u16string& stagedPath, const std::atomic<bool>* cancel,
               const std::function<void(std::uint64_t)>& progress) {
  const TDeltaArchiveEntry& entry = *file.Entry;
  // The staged file goes to the path the staging gives, never to `place`, so the target is
  // unchanged until StageAndPlace moves the files.
  const std::unique_ptr<TZipOutput> out = files.NewFile(stagedPath);
  try {
    switch (file.From) {
      case TFrom::Archive:
        InflateChecked(archive, entry.PayloadOffset, entry.PayloadLength, entry.Size, entry.Sha256, *out, cancel,
                       progress);
        break;
      case TFrom::Delta: {
        // The old version is read from its place in the target. ApplyDelta refuses it if its size
        // has changed since the decision, and refuses the result if the hash is wrong.
        const std::unique_ptr<TZipSource> old = files.OpenSource(file.Place);
        ApplyDelta(*old, archive, entry.PayloadOffset, entry.PayloadLength, *out, cancel, progress);
        break;
      }
      case TFrom::Object: {
        // The store object must already have been put in the target's objects folder, as
        // StoreObjectFile names it; this function does not fetch it.
        const std::u16string object = StoreObjectFile(target, entry.Sha256);
        if (files.PathKind(object) != TPathKind::File) Fail(u"the store's copy of \"" + Utf8ToUtf16(entry.Path) + u"\" is missing");
        const std::unique_ptr<TZipSource> source = files.OpenSource(object);
        InflateChecked(*source, 0, source->Size(), entry.Size, entry.Sha256, *out, cancel, progress);
        break;
      }
      case TFrom::Kept:
        break;  // never staged
    }
  } catch (const EDeltaError& error) {
    // The cancellation check comes first, so a cancelled run reports cancellation and not the
    // EDeltaError that the cancel caused.
    StopIfCancelled(cancel, kCancelled);
    Fail(u"\"" + Utf8ToUtf16(entry.Path) + u"\": " + error.Message());
  }
  // Close is reached only after the checked inflate or delta has finished without a throw.
  out->Close();
}

// Runs `step` and rewrites any EZipError, or running out of memory, as `format` filled with
// `subject` and the reason. For example, this gives "Cannot apply patch_3.delta: a file has no
// name".
template <typename TStep>
void Reporting(std::u16string_view format, std::u16string_view subject, TStep step) {
  std::u16string reason;
  try {
    step();
    return;
  } catch (const EZipError& error) {
    reason = error.Message();
  } catch (const std::bad_alloc&) {
    reason = u"out of memory";
  }
  throw EZipError(FormatText(format, {subject, reason}));
}

constexpr std::u16string_view kCannotApply = u"Cannot apply %s: %s";
constexpr std::u16string_view kCannotRepair = u"Cannot repair %s: %s";

}  // namespace

// Gives "<target>/.cvl-objects/<hex of sha256>". Objects are named by content, so two records with
// one SHA-256 share one file.
std::u16string StoreObjectFile(const std::u16string& target, const TSha256Digest& sha256) {
  return JoinPath(JoinPath(target, kStoreObjectsFolder), Utf8ToUtf16(DigestHex(sha256)));
}

std::vector<TManifestFile> FilesToFetchWhole(const std::u16string& archive, const std::u16string& target,
                                             IZipFiles& files, const std::atomic<bool>* cancel, TDeltaPlan* plan) {
  std::vector<TManifestFile> whole;
  Reporting(kCannotApply, archive, [&] {
    const std::unique_ptr<TZipSource> source = OpenArchive(files, archive);
    const std::vector<TDeltaArchiveEntry> entries = ReadEntries(*source);
    std::vector<std::uint8_t> decisions;
    // No plan is passed in here, so every delta record's current file is hashed afresh.
    for (const TPlannedFile& file : Decide(files, target, entries, cancel)) {
      if (file.From == TFrom::Object) whole.push_back({file.Entry->Path, file.Entry->Size, file.Entry->Sha256});
      decisions.push_back(static_cast<std::uint8_t>(file.From));
    }
    // The archive's size is recorded together with its path and target, so that ApplyDeltaArchive
    // can tell whether the decisions still belong to the same archive.
    if (plan != nullptr) *plan = TDeltaPlan{archive, target, source->Size(), std::move(decisions)};
  });
  return whole;
}

void ApplyDeltaArchive(const std::u16string& archive, const std::u16string& target, IZipFiles& files,
                       const std::atomic<bool>* cancel, const TBytesProgress& progress, const TDeltaPlan* known) {
  Reporting(kCannotApply, archive, [&] {
    const std::unique_ptr<TZipSource> source = OpenArchive(files, archive);
    const std::vector<TDeltaArchiveEntry> entries = ReadEntries(*source);
    // A plan is used only if it matches this archive's path, size and record count and the same
    // target; in any other case every file is decided again.
    const bool fits = known != nullptr && known->Archive == archive && known->Target == target &&
                      known->ArchiveSize == source->Size() && known->Decisions.size() == entries.size();
    std::vector<TPlannedFile> decided = Decide(files, target, entries, cancel, fits ? known : nullptr);
    // Kept files are dropped before planning, so they are neither staged nor moved, and their
    // sizes do not count in `total`.
    std::erase_if(decided, [](const TPlannedFile& file) { return file.From == TFrom::Kept; });
    TPlacePlanner places(files, target);
    std::vector<TPlannedEntry> plan;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < decided.size(); ++i) {
      const std::u16string name = Utf8ToUtf16(decided[i].Entry->Path);
      // `i` indexes `decided` after the erase; the staging callback reads it back as item->Source.
      plan.push_back({i, false, places.Check(name, PathParts(decided[i].Entry->Path), false), kNoStagedFile});
      total += decided[i].Entry->Size;
    }
    StageAndPlace(
        files, target, plan, total,
        [&](const TStaging& staging, const std::vector<const TPlannedEntry*>& staged) {
          // Progress counts the whole sizes of earlier files plus the bytes of the current one.
          // For example, with files of 100 and 50 bytes, 20 bytes into the second reports 120 of
          // 150.
          std::uint64_t done = 0;
          for (const TPlannedEntry* item : staged) {
            StopIfCancelled(cancel, kCancelled);
            const TPlannedFile& file = decided[item->Source];
            StageFile(files, target, *source, file, staging.StagedFile(item->File), cancel,
                      [&](std::uint64_t bytes) {
                        if (progress) progress(done + bytes, total);
                      });
            done += file.Entry->Size;
          }
        },
        cancel, kCancelled);
  });
}

std::vector<TManifestFile> DamagedFiles(const TReleaseManifest& manifest, const std::u16string& target,
                                        IZipFiles& files, const std::atomic<bool>* cancel,
                                        const TBytesProgress& progress) {
  std::vector<TManifestFile> damaged;
  Reporting(kCannotRepair, target, [&] {
    std::uint64_t total = 0;
    // The total covers every listed file, including those found missing, so progress can reach the
    // total.
    for (const TManifestFile& file : manifest.Files) total += file.Size;
    std::uint64_t done = 0;
    for (const TManifestFile& file : manifest.Files) {
      StopIfCancelled(cancel, kCancelled);
      const std::u16string place = PlaceOf(target, PathParts(file.Path));
      bool good = false;
      if (files.PathKind(place) == TPathKind::File) {
        try {
          const std::unique_ptr<TZipSource> source = files.OpenSource(place);
          // The size is compared first and the && skips the hash on a mismatch: a 10 MB file
          // listed at 12 MB is marked damaged without being read.
          good = source->Size() == file.Size &&
                 HashOf(*source, cancel, [&](std::uint64_t bytes) {
                   if (progress) progress(done + bytes, total);
                 }) == file.Sha256;
        } catch (const EZipError&) {
          StopIfCancelled(cancel, kCancelled);  // unreadable: damaged, unless the check was cancelled
        }
      }
      if (!good) damaged.push_back(file);
      // This is added even for files that were never hashed, and reported again here, so the
      // progress moves by exactly each file's listed size.
      done += file.Size;
      if (progress) progress(done, total);
    }
  });
  return damaged;
}

void PlaceStoreObjects(const std::vector<TManifestFile>& damaged, const std::u16string& target, IZipFiles& files,
                       const std::atomic<bool>* cancel) {
  Reporting(kCannotRepair, target, [&] {
    TPlacePlanner places(files, target);
    std::vector<TPlannedEntry> plan;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
      const std::u16string name = Utf8ToUtf16(damaged[i].Path);
      plan.push_back({i, false, places.Check(name, PathParts(damaged[i].Path), false), kNoStagedFile});
      total += damaged[i].Size;
    }
    StageAndPlace(
        files, target, plan, total,
        [&](const TStaging& staging, const std::vector<const TPlannedEntry*>& staged) {
          for (const TPlannedEntry* item : staged) {
            StopIfCancelled(cancel, kCancelled);
            const TManifestFile& file = damaged[item->Source];
            // As in ApplyDeltaArchive, the object must already be in the target's objects folder,
            // and a missing one fails the whole repair before anything is moved.
            const std::u16string object = StoreObjectFile(target, file.Sha256);
            if (files.PathKind(object) != TPathKind::File) {
              Fail(u"the store's copy of \"" + Utf8ToUtf16(file.Path) + u"\" is missing");
            }
            const std::unique_ptr<TZipSource> source = files.OpenSource(object);
            const std::unique_ptr<TZipOutput> out = files.NewFile(staging.StagedFile(item->File));
            try {
              // The object is inflated in full and checked against the manifest's size and
              // SHA-256, so a wrong or damaged object cannot be put into place.
              InflateChecked(*source, 0, source->Size(), file.Size, file.Sha256, *out, cancel);
            } catch (const EDeltaError& error) {
              StopIfCancelled(cancel, kCancelled);
              Fail(u"\"" + Utf8ToUtf16(file.Path) + u"\": " + error.Message());
            }
            out->Close();
          }
        },
        cancel, kCancelled);
  });
}

}  // namespace cvl
