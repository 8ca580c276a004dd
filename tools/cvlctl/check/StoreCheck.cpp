/*
 * Checks what the release statement lists for updates by delta and for repairs. Each delta archive
 * and the level manifest must first match their listed size and SHA-256 through AsListed, and only
 * then are they parsed. A delta's objects are only tested for presence at a fitting length,
 * stopping at the first gap. The manifest's objects are each checked fully with ObjectProblem,
 * once per distinct digest. Delta files on disk that the statement does not list are notes.
 */
#include "check/StoreCheck.h"

#include <set>

#include "core/archive/ZipReader.h"
#include "core/crypto/Sha256Text.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaArchive.h"
#include "core/release/LevelManifest.h"
#include "core/text/Text.h"
#include "files/CoreFiles.h"
#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "release/ReleaseArchive.h"
#include "store/StoreObjects.h"
#include "ToolSupport.h"

namespace cvl {
namespace {

// Appended to delta faults; it names both ways out: drop the delta, or relist it.
constexpr char16_t kDeltaRemedy[] =
    u" (remove it and run refresh-release, and launchers fetch the patch's archive instead; or run refresh-release if "
    u"the change is yours)";
// Appended to manifest faults.
constexpr char16_t kManifestRemedy[] =
    u" (run release again with the client folder of this level, which writes it anew; or refresh-release if the change "
    u"is yours)";

// The file is there with the listed size and SHA-256; else a fault saying what launchers do.
bool AsListed(const std::string& path, const TListedFile& listed, std::u16string_view consequence,
              std::u16string_view remedy, TFindings& findings) {
  if (KindOfTarget(path) != TFileKind::File) {
    findings.Fault(path, u"missing, but the release statement lists it: " + std::u16string(consequence));
    return false;
  }
  // The size is compared first, so a wrong size is reported without hashing the whole file.
  const std::uint64_t size = TOsFile::OpenForReading(path).Size();
  if (size != listed.Size) {
    findings.Fault(path, u"has " + IntToText(static_cast<long long>(size)) + u" bytes, the release statement lists " +
                             IntToText(static_cast<long long>(listed.Size)) + u": " + std::u16string(consequence) + std::u16string(remedy));
    return false;
  }
  // Hashes a single file through the same batch helper the archive check uses.
  if (HashFiles({{listed.Name, path, size}}).front() != listed.Sha256) {
    findings.Fault(path, u"its SHA-256 is not the one the release statement lists: " + std::u16string(consequence) +
                             std::u16string(remedy));
    return false;
  }
  return true;
}

// After AsListed passes, the file must read as a delta archive. A delta error is a fault with the
// remedy appended; a ZIP error is a fault with the reader's message alone.
void CheckDeltaArchive(const std::string& root, const std::string& path, const TListedFile& listed, TFindings& findings) {
  if (!AsListed(path, listed, u"launchers refuse it and the update stops", kDeltaRemedy, findings)) return;
  std::vector<TDeltaArchiveEntry> entries;
  try {
    TFileSource source(path);
    entries = ReadDeltaArchive(source);
  } catch (const EDeltaError& error) {
    findings.Fault(path, u"no delta archive a launcher can apply: " + error.Message() + kDeltaRemedy);
    return;
  } catch (const EZipError& error) {
    findings.Fault(path, error.Message());
    return;
  }
  // A player whose file is not the delta's base gets the new version whole from the store.
  for (const TDeltaArchiveEntry& entry : entries) {
    const std::string object = StoreObjectPathIn(root, entry.Sha256);
    // Only presence and length are tested here, not content, unlike the manifest's objects.
    if (!ObjectLengthFits(object, entry.Size)) {
      findings.Fault(path, u"carries " + Utf8ToUtf16(entry.Path) + u", whose object " + Utf8ToUtf16(object) +
                               u" is not in the store: a player whose copy of it differs cannot update");
      // One line per archive is enough to send the operator looking.
      break;
    }
  }
}

// The listed name is relative to the root, so it is joined to the root, not to the patch folder.
void CheckManifest(const std::string& root, const TListedFile& listed, std::int32_t level, TFindings& findings) {
  const std::string path = JoinPath(root, listed.Name);
  if (!AsListed(path, listed, u"launchers cannot repair a client folder", kManifestRemedy, findings)) return;
  TReleaseManifest manifest;
  try {
    // A file that cannot be read is parsed as empty text, so the failure surfaces as the parser's
    // error.
    manifest = ParseLevelManifest(ReadSmallFile(path).value_or(""));
  } catch (const EManifestError& error) {
    findings.Fault(path, u"no level manifest: " + error.Message() + kManifestRemedy);
    return;
  }
  // A level mismatch is a fault, but the manifest's objects are still checked.
  if (manifest.Level != level) {
    findings.Fault(path, u"is the manifest of level " + IntToText(manifest.Level) + u", the release statement's level is " +
                             IntToText(level) + kManifestRemedy);
  }
  // Files with the same content share one object, so each digest is checked once. Two identical
  // files yield at most one fault, naming the first file's path.
  std::set<TSha256Digest> checked;
  for (const TManifestFile& file : manifest.Files) {
    if (!checked.insert(file.Sha256).second) continue;
    const std::string object = StoreObjectPathIn(root, file.Sha256);
    if (const auto problem = ObjectProblem(object, file.Size, file.Sha256)) {
      findings.Fault(object, u"the object of " + Utf8ToUtf16(file.Path) + u" of " + Utf8ToUtf16(listed.Name) + u": " +
                                 *problem + u"; launchers that fetch it whole refuse it (remove a damaged object, then run release again with the "
                                 u"client folder of this level: it writes what the store lacks)");
    }
  }
}

}  // namespace

// Deltas are checked only when the patch folder is known, since their paths lie in it. The
// manifest is checked either way; a statement without one gets only a note.
void CheckDeltasAndStore(const std::string& root, const std::optional<std::string>& patchFolder,
                         const std::string& statementPath, const TReleaseStatement& statement, TFindings& findings) {
  std::set<std::string> listedDeltas;
  if (patchFolder) {
    for (const TReleaseFile& patch : statement.Patches) {
      if (!patch.Delta) continue;
      listedDeltas.insert(patch.Delta->Name);
      CheckDeltaArchive(root, JoinPath(*patchFolder, patch.Delta->Name), *patch.Delta, findings);
    }
    // Levels 1 to the statement's level: a delta file on disk under its standard name that no
    // listing names is only a note, since launchers fall back to the patch's archive.
    for (std::int32_t level = 1; level <= statement.PatchVersion; ++level) {
      const std::string path = JoinPath(*patchFolder, PatchDeltaName(level));
      if (listedDeltas.count(PatchDeltaName(level)) == 0 && KindOf(path) != TFileKind::Missing) {
        findings.Note(path, u"not in the release statement: launchers fetch " + Utf8ToUtf16(PatchArchiveName(level)) +
                                u" instead (run refresh-release to list it)");
      }
    }
  }
  if (statement.Manifest) {
    CheckManifest(root, *statement.Manifest, statement.PatchVersion, findings);
  } else {
    findings.Note(statementPath, u"names no level manifest: launchers cannot repair a client folder, and fetch no "
                                 u"file whole that a delta cannot build (release with --key publishes one)");
  }
}

}  // namespace cvl
