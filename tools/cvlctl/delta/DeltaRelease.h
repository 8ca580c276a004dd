// What release --key publishes besides the numbered patch: every file of the new level
// in the content store, the patch's delta archive beside it, and the level's manifest
// in the store. The objects go into place as they are written (each names its own
// content, and nothing points at a new one yet); the delta archive and the manifest are
// written beside their names for the release to put in place before the statement that
// names them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CvlCtl.h"
#include "core/release/LevelManifest.h"
#include "delta/PatchDeltas.h"

namespace cvl {

class TStagedFile;

class TDeltaRelease {
 public:
  // The release of `manifest.Level`, whose patch lies in `patchFolder` under `root`.
  TDeltaRelease(std::string root, std::string patchFolder);
  ~TDeltaRelease();
  TDeltaRelease(const TDeltaRelease&) = delete;
  TDeltaRelease& operator=(const TDeltaRelease&) = delete;

  // Publishes the objects of the level's files (lying in `client`), writes the delta
  // archive of the files of the patch and the manifest beside their names, and says what
  // it wrote on io's Out (notes on Err). EBadInput when a file cannot be read or written.
  void Stage(const std::string& client, const TReleaseManifest& manifest, const std::vector<TPatchFile>& patch,
             const TToolIo& io);

  const TStagedFile& DeltaArchive() const { return *FDelta; }
  const TStagedFile& Manifest() const { return *FManifest; }

  // The delta archive, then the manifest, in place.
  void PutInPlace();

  // For a client folder that is the published level as it is: writes the objects of
  // its files missing from the store (or of another length), and the level's manifest
  // when it is missing or differs. True when anything was written.
  static bool CompleteStore(const std::string& root, const std::string& client, const TReleaseManifest& manifest,
                            const TToolIo& io);

  // Removes the delta archive and manifest of `level`, which an interrupted release left
  // unpublished.
  static void Remove(const std::string& root, const std::string& patchFolder, std::int32_t level);

 private:
  std::string FRoot;
  std::string FPatchFolder;
  std::unique_ptr<TStagedFile> FDelta;
  std::unique_ptr<TStagedFile> FManifest;
};

}  // namespace cvl
