/*
 * Publishes one release level: Stage writes content-store objects for every manifest file, then
 * the patch's delta archive and the level manifest into staged files. PutInPlace then moves the
 * delta archive and the manifest to their names, in that order. FDelta and FManifest are created
 * only by Stage, so Stage must run before PutInPlace, DeltaArchive or Manifest. The static
 * CompleteStore and Remove work from paths alone and need no instance.
 */
#include "delta/DeltaRelease.h"

#include <cstdio>
#include <set>

#include "core/delta/ContentStore.h"
#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "files/StagedFile.h"
#include "store/StoreObjects.h"

namespace cvl {
namespace {

// The number of file names quoted in a note before it ends with "...".
constexpr std::size_t kNamesShown = 5;

// Decimal megabytes: 1500000 gives "1500000 bytes (1.5 MB)".
std::string Megabytes(std::uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu bytes (%.1f MB)", static_cast<unsigned long long>(bytes), bytes / 1e6);
  return text;
}

// With seven names, the first five are joined by ", " and ", ..." is appended.
std::string SomeNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i > 0 ? ", " : "") + names[i];
  if (names.size() > kNamesShown) text += ", ...";
  return text;
}

}  // namespace

TDeltaRelease::TDeltaRelease(std::string root, std::string patchFolder)
    : FRoot(std::move(root)), FPatchFolder(std::move(patchFolder)) {}

TDeltaRelease::~TDeltaRelease() = default;

void TDeltaRelease::Stage(const std::string& client, const TReleaseManifest& manifest,
                          const std::vector<TPatchFile>& patch, const TToolIo& io) {
  // The files of the patch are copied from their objects into the delta archive: an
  // object of theirs already there is checked whole first.
  std::set<std::string> carried;
  // Patch names are compared with manifest paths, and the resulting flag is passed as the fourth
  // field of each TStoreFile.
  for (const TPatchFile& file : patch) carried.insert(file.Name);
  std::vector<TStoreFile> files;
  for (const TManifestFile& file : manifest.Files) {
    files.push_back({JoinPath(client, file.Path), file.Size, file.Sha256, carried.count(file.Path) > 0});
  }
  // Objects that were written again count as written in the summary, and are also warned about
  // separately below.
  const TStoreReport store = PublishStoreObjects(FRoot, files);
  io.Out("store: " + std::to_string(store.Written + store.Replaced) + " object(s) written, " +
         Megabytes(store.WrittenBytes) + "; " + std::to_string(store.Present) + " already there\n");
  if (store.Replaced > 0) {
    io.Err("cvlctl: warning: " + std::to_string(store.Replaced) + " object(s) in " + JoinPath(FRoot, kStoreFolder) +
           " did not hold what their name says and were written again\n");
  }

  const std::string deltaName = PatchDeltaName(manifest.Level);
  FDelta = std::make_unique<TStagedFile>(JoinPath(FPatchFolder, deltaName));
  // WritePatchDeltas finishes the staged archive itself, so only the manifest needs Finish here.
  const TPatchDeltaReport deltas = WritePatchDeltas(FRoot, patch, *FDelta);
  io.Out(deltaName + ": " + std::to_string(deltas.Deltas) + " delta(s), " + std::to_string(deltas.Whole) +
         " whole; " + Megabytes(deltas.Size) + "\n");
  // The level before, used in the note: at level 12 it names "patch 11".
  const std::string before = std::to_string(manifest.Level - 1);
  if (!deltas.NoBase.empty()) {
    io.Err("cvlctl: note: " + std::to_string(deltas.NoBase.size()) + " changed file(s) go whole into " + deltaName +
           ": their version of patch " + before + " is not in the store (" + SomeNames(deltas.NoBase) + ")\n");
  }
  if (!deltas.Refused.empty()) {
    io.Err("cvlctl: warning: " + std::to_string(deltas.Refused.size()) + " delta(s) did not rebuild their file and " +
           "went whole into " + deltaName + " (" + SomeNames(deltas.Refused) + ")\n");
  }

  // The manifest is staged at its store path, and Finish must follow Write before PutInPlace can
  // move it.
  FManifest = std::make_unique<TStagedFile>(LevelManifestPathIn(FRoot, manifest.Level));
  FManifest->Write(FormatManifest(manifest));
  FManifest->Finish();
}

void TDeltaRelease::PutInPlace() {
  // The delta archive goes first, so the manifest never names a level whose archive is not yet in
  // place.
  FDelta->PutInPlace();
  FManifest->PutInPlace();
}

bool TDeltaRelease::CompleteStore(const std::string& root, const std::string& client, const TReleaseManifest& manifest,
                                  const TToolIo& io) {
  std::vector<TStoreFile> files;
  // Unlike Stage, the fourth field is left default here, because no patch is involved.
  for (const TManifestFile& file : manifest.Files) files.push_back({JoinPath(client, file.Path), file.Size, file.Sha256});
  const TStoreReport store = PublishStoreObjects(root, files);
  if (store.Written + store.Replaced > 0) {
    io.Out("store: " + std::to_string(store.Written + store.Replaced) + " missing object(s) of patch " +
           std::to_string(manifest.Level) + " written, " + Megabytes(store.WrittenBytes) + "\n");
  }
  const std::string path = LevelManifestPathIn(root, manifest.Level);
  const std::string text = FormatManifest(manifest);
  // An identical manifest is left alone, and the result then depends only on whether any object
  // was written.
  if (ReadSmallFile(path) == text) return store.Written + store.Replaced > 0;
  ReplaceFileContent(path, text);
  io.Out("store: the manifest of patch " + std::to_string(manifest.Level) + " written, " + path + "\n");
  return true;
}

void TDeltaRelease::Remove(const std::string& root, const std::string& patchFolder, std::int32_t level) {
  // Deletes the level's delta archive from the patch folder, then its manifest from the store.
  RemoveFile(JoinPath(patchFolder, PatchDeltaName(level)));
  RemoveFile(LevelManifestPathIn(root, level));
}

}  // namespace cvl
