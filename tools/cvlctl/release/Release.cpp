// release: the next numbered patch from a new client folder, published in the one order
// that never shows a player a level whose archive is missing.
//
// Everything that can refuse the release is decided before the first write. Then:
// the archive is written beside its name; the manifest of the new release is written as
// "<settings>.manifest-next"; the archive is moved into place; "patchVersion" is raised
// in the settings; the info answer is remade from them; and last the new manifest takes
// the old one's place. With the update key, the level's files go into the content store
// and the patch's delta archive and the level's manifest are written before anything is
// put in place, and go into place right after the archive; the signed statement of the
// new release is written beside the info answer right after it, naming them all.
// A run that stops anywhere leaves the published level as it was
// (the info answer still names the old level) or complete; the next run finishes a
// release whose settings were already raised, and drops one whose settings were not.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "release/ClientFolder.h"
#include "delta/DeltaRelease.h"
#include "Commands.h"
#include "settings/MakeInfo.h"
#include "settings/PublishedLevel.h"
#include "release/ReleaseArchive.h"
#include "files/ReleaseFiles.h"
#include "release/ReleaseManifest.h"
#include "files/ServerFolders.h"
#include "signing/SignedFiles.h"
#include "statement/StatementCommand.h"
#include "statement/StatementWriter.h"
#include "files/StagedFile.h"
#include "store/StoreObjects.h"
#include "ToolSupport.h"
#include "release/ZipWriter.h"
#include "core/delta/ContentStore.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::string_view kReleaseUsage =
    "usage: cvlctl release --settings SETTINGS.json --root SERVER_ROOT [--key update-key.pem [--valid DAYS]]\n"
    "                      [--from OLD_CLIENT_FOLDER] CLIENT_FOLDER\n"
    "\n"
    "Publishes what changed in CLIENT_FOLDER since the last release as the next numbered patch.\n"
    "  SETTINGS.json  the settings make-info reads; its \"patchVersion\" N is the published level\n"
    "  SERVER_ROOT    the folder the web server serves: the patch folder that \"download_path\"\n"
    "                 names lies below it, and the info answer at outgame/info\n"
    "  --key KEY      sign the archive with the update key (patch_<N+1>.zip.sig beside it, as\n"
    "                 cvlctl sign writes it); needed once the published patches are signed.\n"
    "                 It also writes the signed release statement outgame/release (and .sig)\n"
    "                 beside the info answer: serial one higher than the last, the new level,\n"
    "                 every patch and language patch with its size and SHA-256, the launcher\n"
    "                 of the last statement. And it publishes every file of the new level\n"
    "                 whole in the content store SERVER_ROOT/store/ (one object per content,\n"
    "                 never written twice), the level's manifest store/level_<N+1>.manifest,\n"
    "                 and the delta archive patch_<N+1>.delta beside the patch: each changed\n"
    "                 file as a delta from its version in the store when that is under half\n"
    "                 of the deflated file, whole otherwise; the statement lists both\n"
    "  --valid DAYS   the statement expires DAYS days from now (default 7)\n"
    "  --from OLD     compare with the client folder OLD as of patch N instead of the manifest\n"
    "                 of the last release (for the first release with this command after\n"
    "                 patches made by hand)\n"
    "Files added or changed since the last release (by path, size and SHA-256, against the\n"
    "manifest kept as SETTINGS.json.manifest) go into patch_<N+1>.zip, deflated, in a fixed\n"
    "order with fixed times: the same files always give the same archive. Only then is\n"
    "\"patchVersion\" raised to N+1 in SETTINGS.json, outgame/info remade as make-info makes it,\n"
    "and last the manifest written. Every file is written beside its name and moved over it:\n"
    "an interrupted release leaves the published level as it was or complete, and the next\n"
    "run puts it right. Nothing changed: nothing is written. Files gone from the client are\n"
    "listed as a warning (an archive cannot remove them; the patch tool does).\n"
    "Refused before anything is written: a symbolic link or junction in CLIENT_FOLDER, a name\n"
    "the launcher's extractor refuses or Windows would change, two names that differ only in\n"
    "letter case, a path longer than 199 characters (Windows' MAX_PATH less room for the\n"
    "player's client folder), and a \"download_path\" that names no folder under SERVER_ROOT.\n";

struct TReleaseArgs {
  std::string Settings;
  std::string Root;
  std::optional<std::string> Key;
  std::optional<std::string> From;
  std::string Client;
  std::int32_t ValidDays = kDefaultValidDays;
};

// The loop starts at 1, skipping the first argument.
TReleaseArgs ParseArgs(const std::vector<std::u16string>& args) {
  std::optional<std::string> settings, root, key, from, client;
  std::optional<std::int32_t> validDays;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Each option takes the next argument as its value and refuses a missing value or a second
    // use.
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= args.size()) throw EUsage(args[i] + u" needs a value");
      if (into) throw EUsage(args[i] + u" given twice");
      into = PathArgument(args[++i]);
    };
    if (args[i] == u"--settings") {
      value(settings);
    } else if (args[i] == u"--root") {
      value(root);
    } else if (args[i] == u"--key") {
      value(key);
    } else if (args[i] == u"--from") {
      value(from);
    } else if (args[i] == u"--valid") {
      TakeValidDays(args, i, validDays);
    } else if (args[i].size() > 1 && args[i][0] == u'-') {
      throw EUsage(u"unknown option " + Quoted(args[i]));
    } else if (client) {
      throw EUsage(u"more than one CLIENT_FOLDER given");
    } else {
      client = PathArgument(args[i]);
    }
  }
  if (!settings) throw EUsage(u"--settings SETTINGS.json is missing");
  if (!root) throw EUsage(u"--root SERVER_ROOT is missing");
  if (!client) throw EUsage(u"CLIENT_FOLDER is missing");
  // Only the signed statement expires, so --valid without --key is refused.
  if (validDays && !key) throw EUsage(u"--valid is for the signed release statement: give --key too");
  return {*settings, *root, key, from, *client, validDays.value_or(kDefaultValidDays)};
}

std::string SizeText(std::uint64_t bytes) {
  char text[64];
  // 1234567 bytes prints as "1234567 bytes (1.2 MB)".
  std::snprintf(text, sizeof text, "%llu bytes (%.1f MB)", static_cast<unsigned long long>(bytes), bytes / 1e6);
  return text;
}

// Every folder from the root down to `folder` must be a folder (or missing, to be made).
void RequireFolderPath(const std::string& root, const std::string& folder) {
  if (KindOfTarget(root) != TFileKind::Folder) throw EBadInput(u"SERVER_ROOT " + ShownPath(root) + u" is no folder");
  // folder must begin with root. Each prefix ending at a "/" past the root is checked: for root
  // "/srv" and folder "/srv/a/b" that is "/srv/a", then "/srv/a/b". Missing is allowed because
  // Publish makes them; anything else in the way is refused before the first write.
  std::size_t at = root.size();
  while (at < folder.size()) {
    std::size_t next = folder.find('/', at + 1);
    if (next == std::string::npos) next = folder.size();
    const std::string part = folder.substr(0, next);
    const TFileKind kind = KindOfTarget(part);
    if (kind != TFileKind::Folder && kind != TFileKind::Missing) throw EBadInput(ShownPath(part) + u" is no folder");
    at = next;
  }
}

void MakeFolders(const std::string& root, const std::string& folder) {
  std::size_t at = root.size();
  // Makes the same prefixes in the same order, outermost first, so each parent exists before its
  // child.
  while (at < folder.size()) {
    std::size_t next = folder.find('/', at + 1);
    if (next == std::string::npos) next = folder.size();
    MakeFolder(folder.substr(0, next));
    at = next;
  }
}

class TStagedSink : public IZipSink {
 public:
  explicit TStagedSink(TStagedFile& file) : FFile(file) {}
  // The zip writer writes through this sink into the staged file. WriteAt lets it change bytes it
  // has already written.
  void Write(std::string_view bytes) override { FFile.Write(bytes); }
  void WriteAt(std::uint64_t offset, std::string_view bytes) override { FFile.WriteAt(offset, bytes); }

 private:
  TStagedFile& FFile;
};

// What the settings say and what a release of the next level writes into them.
struct TSettingsState {
  std::string Bytes;
  std::int32_t Level = 0;
  std::string PatchFolder;
  std::string NextBytes;   // patchVersion raised by one
  std::string NextAnswer;  // the info answer of NextBytes
};

TSettingsState ReadSettingsState(const TReleaseArgs& args) {
  const std::u16string name = Utf8ToUtf16(args.Settings);
  // Everything the release will write into the settings and the info answer is worked out here,
  // before any write, so a settings file that cannot be raised stops the run with nothing changed.
  const TPublishedLevel published = ReadPublishedLevel(args.Settings, args.Root);
  TSettingsState state;
  state.Bytes = published.SettingsBytes;
  state.Level = published.Level;
  state.PatchFolder = published.PatchFolder;
  // Level + 1 would overflow a 32-bit number.
  if (state.Level == INT32_MAX) throw EBadInput(u"'patchVersion' is at its highest value; no further patch can be numbered");
  RequireFolderPath(args.Root, state.PatchFolder);
  // The info answer's own folder, up to its last "/", must be creatable too.
  RequireFolderPath(args.Root, InfoAnswerPath(args.Root).substr(0, InfoAnswerPath(args.Root).rfind('/')));
  state.NextBytes = WithPatchVersion(state.Bytes, state.Level + 1, name);
  state.NextAnswer = InfoAnswerOf(state.NextBytes, name);
  // The remade answer is decoded to confirm the raise took effect. If WithPatchVersion could not
  // change patchVersion in place, the run is refused now rather than publishing a level the answer
  // does not name.
  if (DecodedAnswer(state.NextAnswer).PatchVersion != state.Level + 1) {
    throw EBadInput(u"'patchVersion' in " + ShownPath(args.Settings) + u" cannot be raised in place");
  }
  return state;
}

std::optional<TReleaseManifest> ReadManifest(const std::string& path) {
  const auto text = ReadSmallFile(path);
  // A missing manifest is nullopt, not an error, since the first release and --from have none.
  if (!text) return std::nullopt;
  return ParseManifest(*text, Utf8ToUtf16(path));
}

// The files of a folder as a manifest without digests (they are read when needed).
TReleaseManifest ListedManifest(const std::string& folder, std::int32_t level) {
  TReleaseManifest manifest;
  manifest.Level = level;
  // The digests stay empty; FBaseHashed false later tells Compare to hash the --from files
  // themselves.
  for (const TClientFile& file : ScanClientFolder(folder).Files) manifest.Files.push_back({file.Path, file.Size, {}});
  return manifest;
}

enum class TChange { Added, Changed, Unchanged };

class TRelease {
 public:
  TRelease(TReleaseArgs args, const TToolIo& io) : FArgs(std::move(args)), FIo(io) {}

  int Run() {
    const auto start = std::chrono::steady_clock::now();
    // The settings or the server root lying inside the client folder is refused, since the release
    // would pack its own output.
    for (const auto& [path, what] : {std::pair{FArgs.Settings, u"SETTINGS.json"}, std::pair{FArgs.Root, u"SERVER_ROOT"}}) {
      if (IsInside(path, FArgs.Client)) {
        throw EBadInput(std::u16string(what) + u" " + ShownPath(path) + u" lies inside CLIENT_FOLDER " +
                        ShownPath(FArgs.Client) + u": the release's own files would go into the next patch");
      }
    }
    FSettings = ReadSettingsState(FArgs);
    CheckSigning();
    const TClientFolder client = ScanClientFolder(FArgs.Client);
    // Every refusal is printed and 1 returned before any file is written.
    if (!client.Refusals.empty()) {
      for (const std::u16string& refusal : client.Refusals) FIo.Err(Utf16ToUtf8(u"cvlctl: " + refusal + u"\n"));
      FIo.Err("cvlctl: nothing was written: the launcher could not apply " + FArgs.Client + " whole (" +
              std::to_string(client.Refusals.size()) + " problem(s) above)\n");
      return 1;
    }
    DecideBase();
    Compare(client);
    if (FKey) PrepareStatement();

    // From here on, files are written.
    RemoveLeftovers();
    // DecideBase sets at most one of FFinishLevel and FDropPending, so a run either finishes an
    // interrupted release or drops an unpublished one before making its own.
    if (FFinishLevel) FinishInterruptedRelease();
    if (FDropPending) DropUnpublishedRelease();
    std::size_t changes = 0;
    for (const TChange change : FChanges) changes += change != TChange::Unchanged ? 1 : 0;
    ReportRemoved();
    if (changes == 0) {
      // With a key and a published level, an unchanged client folder still completes the store and
      // the statement. The run returns 0 whether or not that wrote anything.
      if (FStatement && FSettings.Level > 0 && CompleteStore(client)) {
        FIo.Out("nothing changed in " + FArgs.Client + " since patch " + std::to_string(FSettings.Level) +
                ": no archive written; the store completed (" + Seconds(start) + ")\n");
        return 0;
      }
      FIo.Out("nothing changed in " + FArgs.Client + " since patch " + std::to_string(FSettings.Level) +
              ": no archive written, nothing rewritten (" + Seconds(start) + ")\n");
      return 0;
    }
    Publish(client);
    if (FStatement) FIo.Out(FStatement->Summary() + "\n");
    FIo.Out("published patch " + std::to_string(FSettings.Level + 1) + " in " + Seconds(start) + ": " +
            FArchivePath + ", patchVersion " + std::to_string(FSettings.Level + 1) + " in " + FArgs.Settings +
            ", " + InfoAnswerPath(FArgs.Root) + ", manifest " + ManifestPathFor(FArgs.Settings) + "\n");
    return 0;
  }

 private:
  static std::string Seconds(std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
  }

  // A launcher built with the update key refuses every file without a good signature:
  // once the published patches are signed, so must the next one be.
  void CheckSigning() {
    // The latest published patch archive, by name, in the patch folder.
    const std::string latest = JoinPath(FSettings.PatchFolder, PatchArchiveName(FSettings.Level));
    if (!FArgs.Key) {
      // At level 0 no archive exists. From level 1 on, a signature beside the latest archive makes
      // a key required.
      if (FSettings.Level > 0 && KindOf(SignaturePathOf(latest)) == TFileKind::File) {
        throw EBadInput(ShownPath(latest) + u" is signed, but no --key is given: a launcher built with the update key "
                                            u"would refuse the unsigned patch " + IntToText(FSettings.Level + 1));
      }
      const std::string statement = ReleaseStatementPath(FArgs.Root);
      if (KindOf(statement) != TFileKind::Missing) {
        throw EBadInput(ShownPath(statement) + u" is published, but no --key is given: without a new statement, "
                                               u"launchers built with the update key would refuse the next level");
      }
      return;
    }
    FKey = ReadPrivateKeyFile(*FArgs.Key);
    // With a key, unsigned earlier archives only draw a warning; the run goes on.
    for (std::int32_t level = 1; level <= FSettings.Level; ++level) {
      const std::string archive = JoinPath(FSettings.PatchFolder, PatchArchiveName(level));
      if (KindOf(archive) == TFileKind::File && KindOf(SignaturePathOf(archive)) != TFileKind::File) {
        FIo.Err("cvlctl: warning: " + archive + " has no signature: a launcher built with the update key cannot "
                "fetch it (sign it with cvlctl sign --key)\n");
      }
    }
  }

  // Everything the statement needs is there and readable before anything is written:
  // the statement now published, the launcher it names, every numbered patch.
  void PrepareStatement() {
    // The statement is built from the published one with its launcher carried over; the files it
    // will list are checked now, before anything is written.
    FStatement = std::make_unique<TNextStatement>(FArgs.Root, *FKey, FArgs.ValidDays);
    FStatement->KeepLauncher();
    const TReleaseArchives archives = ArchivesOfRelease(FArgs.Root, FSettings.PatchFolder, FSettings.Level);
    RequireNumberedPatches(archives, FSettings.Level);
    WarnOfUnlistedFiles(archives, FIo);
    // The store folder must be a folder or missing, like the patch folder.
    RequireFolderPath(FArgs.Root, JoinPath(FArgs.Root, kStoreFolder));
  }

  // Stages the statement of `level`; for a new level, its archive, delta archive and
  // manifest still beside their names.
  void StageStatement(std::int32_t level, const TStagedFile* newArchive) {
    // The archives are listed again here, after the leftovers and any dropped release have been
    // removed, so the statement names what is actually on disk.
    TReleaseArchives archives = ArchivesOfRelease(FArgs.Root, FSettings.PatchFolder, FSettings.Level);
    RequireNumberedPatches(archives, FSettings.Level);
    std::optional<TListedPath> manifest = archives.Manifest;
    if (newArchive != nullptr) {
      TListedArchive added{PatchArchiveName(level), newArchive->TemporaryPath()};
      added.Delta = TListedPath{PatchDeltaName(level), FDeltaRelease->DeltaArchive().TemporaryPath()};
      // The new archive goes in at position Level, just after patches 1 to Level. The listing
      // names it finally but hashes its temporary file, whose bytes are the same.
      archives.Archives.insert(archives.Archives.begin() + FSettings.Level, added);
      // The level's manifest replaces the one the published statement lists, again named finally
      // and read from its temporary file.
      manifest = TListedPath{LevelManifestPath(level), FDeltaRelease->Manifest().TemporaryPath()};
    }
    FStatement->Stage(level, archives.Archives, manifest);
  }

  // What the new client folder is compared with, and what an earlier run left to finish.
  void DecideBase() {
    const std::string manifestPath = ManifestPathFor(FArgs.Settings);
    const std::optional<TReleaseManifest> manifest = ReadManifest(manifestPath);
    const std::optional<TReleaseManifest> pending = ReadManifest(PendingManifestPathFor(FArgs.Settings));
    const std::int32_t level = FSettings.Level;
    // Settings 5, a pending manifest of 5, a manifest of 4 and patch_5.zip present mean the
    // settings were raised before a stop, so the release is finished. A pending manifest of 6 with
    // settings 5 means they never were, so it is dropped.
    if (pending && pending->Level == level && level > 0 && (!manifest || manifest->Level == level - 1) &&
        KindOf(JoinPath(FSettings.PatchFolder, PatchArchiveName(level))) == TFileKind::File) {
      // Stopped after raising the settings: the release of `level` is published but for
      // the info answer and the manifest.
      FFinishLevel = true;
    } else if (pending) {
      FDropPending = true;
      // Only a pending manifest of the next level has an archive to drop; any other pending
      // manifest is stale, and only its file goes.
      FDropArchive = pending->Level == level + 1;
    }
    // --from takes precedence over both manifests. When finishing, the pending manifest is the
    // base, since it describes the level the settings now publish.
    if (FArgs.From) {
      FBase = ListedManifest(*FArgs.From, level);
      FBaseHashed = false;
      FBaseName = "the client folder " + *FArgs.From;
    } else if (FFinishLevel) {
      FBase = *pending;
      FBaseName = "the release of patch " + std::to_string(level);
    } else if (manifest) {
      if (manifest->Level != level) {
        const std::u16string mismatch = Utf8ToUtf16(manifestPath) + u" is the manifest of patch " +
                                        IntToText(manifest->Level) + u", but " + Utf8ToUtf16(FArgs.Settings) +
                                        u" publishes patch " + IntToText(level);
        // At level 0 no patch exists, so removing the stray manifest is enough to start again.
        if (level == 0) throw EBadInput(mismatch + u": remove the manifest to start again from an empty client");
        throw EBadInput(mismatch + u": patches were published without release. Give --from with the client folder "
                                   u"as of patch " + IntToText(level));
      }
      FBase = *manifest;
      FBaseName = "the release of patch " + std::to_string(level);
    } else if (level == 0) {
      FBaseName = "an empty client (no patch published yet)";
    } else {
      throw EBadInput(u"no manifest of an earlier release (" + Utf8ToUtf16(manifestPath) + u"), but " +
                      Utf8ToUtf16(FArgs.Settings) + u" publishes patch " + IntToText(level) +
                      u": give --from with the client folder as of patch " + IntToText(level));
    }
  }

  // Sorts every file of the client into added, changed or unchanged, reading only the
  // files whose size leaves the question open.
  void Compare(const TClientFolder& client) {
    std::vector<TArchiveSource> candidates, baseCandidates;
    std::vector<std::size_t> candidateIndex;
    FChanges.assign(client.Files.size(), TChange::Added);
    FDigests.assign(client.Files.size(), {});
    for (std::size_t i = 0; i < client.Files.size(); ++i) {
      const TClientFile& file = client.Files[i];
      const TManifestFile* before = FBase.Find(file.Path);
      // A path not in the base stays Added.
      if (before == nullptr) continue;
      // A different size is enough to call a file changed without reading it; only files of equal
      // size are hashed.
      if (before->Size != file.Size) {
        FChanges[i] = TChange::Changed;
        continue;
      }
      candidates.push_back({file.Path, JoinPath(FArgs.Client, file.Path), file.Size});
      // Only --from leaves the base without digests, so FArgs.From is set whenever this runs.
      if (!FBaseHashed) baseCandidates.push_back({file.Path, JoinPath(*FArgs.From, file.Path), file.Size});
      candidateIndex.push_back(i);
    }
    const std::vector<TSha256Digest> now = HashFiles(candidates);
    const std::vector<TSha256Digest> then = FBaseHashed ? std::vector<TSha256Digest>() : HashFiles(baseCandidates);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const std::size_t i = candidateIndex[k];
      // Find cannot be null here, since each candidate came from a path the base holds.
      const TSha256Digest& before = FBaseHashed ? FBase.Find(candidates[k].Name)->Sha256 : then[k];
      FChanges[i] = now[k] == before ? TChange::Unchanged : TChange::Changed;
      // Digests are kept for the new manifest. Added files and files changed in size get theirs
      // when WriteArchive hashes them.
      FDigests[i] = now[k];
    }
    for (const TManifestFile& file : FBase.Files) {
      // The binary search relies on ScanClientFolder having sorted Files by the same Path
      // comparison.
      const bool kept = std::binary_search(client.Files.begin(), client.Files.end(), TClientFile{file.Path, 0},
                                           [](const TClientFile& a, const TClientFile& b) { return a.Path < b.Path; });
      if (!kept) FRemoved.push_back(file.Path);
    }
  }

  void ReportRemoved() {
    for (const std::string& path : FRemoved) {
      FIo.Err("cvlctl: warning: '" + path + "' is gone from " + FArgs.Client + " since " + FBaseName +
              "; an archive cannot remove it (the patch tool on the players' machines does)\n");
    }
  }

  // The temporary files a killed run left beside the files it writes.
  void RemoveLeftovers() {
    const std::string suffix = StagedFileSuffix();
    if (KindOfTarget(FSettings.PatchFolder) == TFileKind::Folder) {
      for (const TFolderEntry& entry : ListFolder(FSettings.PatchFolder)) {
        // Only names strictly longer than the staged suffix and ending in it count, so a file
        // named only the suffix is left alone.
        if (entry.Kind == TFileKind::File && entry.Name.size() > suffix.size() &&
            entry.Name.compare(entry.Name.size() - suffix.size(), suffix.size(), suffix) == 0) {
          RemoveFile(JoinPath(FSettings.PatchFolder, entry.Name));
        }
      }
    }
    // These are the fixed files a run writes outside the patch folder; each one's temporary name
    // goes.
    for (const std::string& path : {InfoAnswerPath(FArgs.Root), FArgs.Settings, ManifestPathFor(FArgs.Settings),
                                    PendingManifestPathFor(FArgs.Settings)}) {
      RemoveFile(TStagedFile::TemporaryPathOf(path));
    }
    for (const std::string& path : StatementTemporaryPaths(FArgs.Root)) RemoveFile(path);
    RemoveStoreLeftovers(FArgs.Root);
  }

  void FinishInterruptedRelease() {
    if (FStatement) StageStatement(FSettings.Level, nullptr);
    // The settings are already raised, so the answer is made from their current bytes, which
    // already name this level.
    ReplaceFileContent(InfoAnswerPath(FArgs.Root), InfoAnswerOf(FSettings.Bytes, Utf8ToUtf16(FArgs.Settings)));
    if (FStatement) FStatement->PutInPlace();
    // The manifest goes last, as in Publish, so DecideBase still sees the release as unfinished
    // until everything else is in place.
    MoveIntoPlace(PendingManifestPathFor(FArgs.Settings), ManifestPathFor(FArgs.Settings));
    FIo.Out("finished the interrupted release of patch " + std::to_string(FSettings.Level) + ": " +
            InfoAnswerPath(FArgs.Root) + " remade" + (FStatement ? ", " + FStatement->Summary() : std::string()) +
            ", manifest written\n");
  }

  // A run that stopped before raising the settings published nothing; its archive and
  // manifest go.
  void DropUnpublishedRelease() {
    RemoveFile(PendingManifestPathFor(FArgs.Settings));
    if (!FDropArchive) return;
    const std::string archive = JoinPath(FSettings.PatchFolder, PatchArchiveName(FSettings.Level + 1));
    RemoveFile(SignaturePathOf(archive));
    TDeltaRelease::Remove(FArgs.Root, FSettings.PatchFolder, FSettings.Level + 1);
    // The message appears only when an archive was actually there to remove.
    if (RemoveFile(archive)) {
      FIo.Out("removed " + archive + ", left unpublished by an interrupted release\n");
    }
  }

  // Lists the added and changed files, as the archive will hold them.
  std::vector<TArchiveSource> ChangedSources(const TClientFolder& client, std::vector<std::size_t>& index) {
    FIo.Out("patch " + std::to_string(FSettings.Level + 1) + " of " + FArgs.Client + ", compared with " + FBaseName +
            ":\n");
    std::vector<TArchiveSource> sources;
    for (std::size_t i = 0; i < client.Files.size(); ++i) {
      if (FChanges[i] == TChange::Unchanged) continue;
      const bool isNew = FChanges[i] == TChange::Added;
      (isNew ? FAdded : FChanged) += 1;
      FIo.Out(std::string(isNew ? "  added    " : "  changed  ") + client.Files[i].Path + "\n");
      sources.push_back({client.Files[i].Path, JoinPath(FArgs.Client, client.Files[i].Path), client.Files[i].Size});
      index.push_back(i);
    }
    return sources;
  }

  // Writes the archive beside its name, finished on disk but not yet in place.
  void WriteArchive(const TClientFolder& client, TStagedFile& archive) {
    std::vector<std::size_t> index;
    const std::vector<TArchiveSource> sources = ChangedSources(client, index);
    TStagedSink sink(archive);
    TZipWriter zip(sink);
    std::uint64_t size = 0;
    try {
      // The digests come back in source order; index maps each one back to its client file,
      // filling FDigests for added and size-changed files.
      const std::vector<TSha256Digest> digests = WriteReleaseArchive(sources, zip);
      for (std::size_t k = 0; k < sources.size(); ++k) FDigests[index[k]] = digests[k];
      size = zip.Finish();
      // The archive is finished on disk before signing, since the signature reads the complete
      // temporary file.
      archive.Finish();
      if (FKey) {
        FSignature = std::make_unique<TStagedFile>(SignaturePathOf(FArchivePath));
        // The signature names the archive's final name, not the temporary one.
        FSignature->Write(SignFile(*FKey, archive.TemporaryPath(), PatchArchiveName(FSettings.Level + 1)));
        FSignature->Finish();
      }
    } catch (const EBadInput& error) {
      // Nothing staged here is in place yet, so a failure leaves the published level untouched.
      throw EBadInput(error.Message() + u"; nothing was published");
    }
    // Unchanged files are those neither added nor changed: the total less both counts.
    FIo.Out(PatchArchiveName(FSettings.Level + 1) + ": " + std::to_string(FAdded) + " added, " +
            std::to_string(FChanged) + " changed, " + std::to_string(client.Files.size() - FAdded - FChanged) +
            " unchanged; " + SizeText(size) + (FKey ? ", signed" : "") + "\n");
  }

  // A client folder that is the published level: the store gets what it lacks of it,
  // and the statement names its manifest. True when anything was written.
  bool CompleteStore(const TClientFolder& client) {
    TReleaseManifest manifest;
    manifest.Level = FSettings.Level;
    for (std::size_t i = 0; i < client.Files.size(); ++i) {
      manifest.Files.push_back({client.Files[i].Path, client.Files[i].Size, FDigests[i]});
    }
    bool written = TDeltaRelease::CompleteStore(FArgs.Root, FArgs.Client, manifest, FIo);
    const auto& listed = FStatement->Published() ? FStatement->Published()->Manifest : std::nullopt;
    const TListedPath file{LevelManifestPath(FSettings.Level), LevelManifestPathIn(FArgs.Root, FSettings.Level)};
    // The statement is rewritten only when it lists no manifest for this level, or lists it with
    // other bytes than the file now in the store.
    if (!listed || listed->Name != file.Name || *listed != HashedFile(file)) {
      StageStatement(FSettings.Level, nullptr);
      FStatement->PutInPlace();
      FIo.Out(FStatement->Summary() + "\n");
      written = true;
    }
    return written;
  }

  // The level's files into the store; the patch's delta archive and the level's
  // manifest beside their names.
  void StageDeltas(const TClientFolder& client, const TReleaseManifest& manifest) {
    std::vector<TPatchFile> patch;
    for (std::size_t i = 0; i < client.Files.size(); ++i) {
      if (FChanges[i] == TChange::Unchanged) continue;
      const TClientFile& file = client.Files[i];
      TPatchFile carried;
      carried.Name = file.Path;
      carried.Path = JoinPath(FArgs.Client, file.Path);
      carried.Size = file.Size;
      carried.Sha256 = FDigests[i];
      // A changed file carries its earlier version for the delta: the old file's path with --from,
      // else the base manifest entry. Added files carry none.
      if (FChanges[i] == TChange::Changed) {
        if (FArgs.From) {
          carried.BeforePath = JoinPath(*FArgs.From, file.Path);
        } else if (const TManifestFile* before = FBase.Find(file.Path)) {
          carried.Before = *before;
        }
      }
      patch.push_back(std::move(carried));
    }
    FDeltaRelease = std::make_unique<TDeltaRelease>(FArgs.Root, FSettings.PatchFolder);
    FDeltaRelease->Stage(FArgs.Client, manifest, patch, FIo);
  }

  void Publish(const TClientFolder& client) {
    const std::int32_t next = FSettings.Level + 1;
    // RequireFolderPath has already cleared these paths, so making the folders is all that is
    // left.
    MakeFolders(FArgs.Root, FSettings.PatchFolder);
    const std::string infoPath = InfoAnswerPath(FArgs.Root);
    MakeFolders(FArgs.Root, infoPath.substr(0, infoPath.rfind('/')));
    FArchivePath = JoinPath(FSettings.PatchFolder, PatchArchiveName(next));
    TStagedFile archive(FArchivePath);
    WriteArchive(client, archive);
    TReleaseManifest manifest;
    manifest.Level = next;
    for (std::size_t i = 0; i < client.Files.size(); ++i) {
      manifest.Files.push_back({client.Files[i].Path, client.Files[i].Size, FDigests[i]});
    }
    // The deltas and the statement are staged before anything moves, so their failure also leaves
    // nothing published.
    if (FStatement) {
      try {
        StageDeltas(client, manifest);
        StageStatement(next, &archive);
      } catch (const EBadInput& error) {
        throw EBadInput(error.Message() + u"; nothing was published");
      }
    }
    // The order that never shows a player a level whose archive is missing.
    const std::string pendingPath = PendingManifestPathFor(FArgs.Settings);
    bool raised = false;
    try {
      // The pending manifest is written first so that DecideBase can tell after a stop what
      // happened. With the settings raised it finishes the release; otherwise it drops the
      // archive.
      ReplaceFileContent(pendingPath, FormatManifest(manifest));
      archive.PutInPlace();
      if (FSignature) FSignature->PutInPlace();
      if (FDeltaRelease) FDeltaRelease->PutInPlace();
      // Raising the settings is the point of no return. After it, the archive is part of the
      // published level, and a later run finishes rather than drops.
      ReplaceFileContent(FArgs.Settings, FSettings.NextBytes);
      raised = true;
      ReplaceFileContent(infoPath, FSettings.NextAnswer);
      if (FStatement) FStatement->PutInPlace();
      MoveIntoPlace(pendingPath, ManifestPathFor(FArgs.Settings));
    } catch (const EBadInput& error) {
      // After the raise nothing is removed, since the settings already name the new archive; the
      // same release run again finishes it.
      if (raised) {
        throw EBadInput(error.Message() + u"; patchVersion is raised in " + Utf8ToUtf16(FArgs.Settings) +
                        u" but the info answer still names the old level: run the same release again to finish it");
      }
      // Before the raise, everything this run put in place or staged is removed, leaving the
      // published level as it was.
      RemoveFile(pendingPath);
      RemoveFile(FArchivePath);
      RemoveFile(SignaturePathOf(FArchivePath));
      if (FDeltaRelease) TDeltaRelease::Remove(FArgs.Root, FSettings.PatchFolder, next);
      throw EBadInput(error.Message() + u"; nothing was published");
    }
  }

  TReleaseArgs FArgs;
  // Only a reference is held, so the TToolIo passed in must outlive the release.
  const TToolIo& FIo;
  TSettingsState FSettings;
  TReleaseManifest FBase;
  // True by default: a manifest base carries digests, and only --from clears it.
  bool FBaseHashed = true;
  std::string FBaseName;
  bool FFinishLevel = false;
  bool FDropPending = false;
  bool FDropArchive = false;
  std::vector<TChange> FChanges;
  std::vector<TSha256Digest> FDigests;
  std::vector<std::string> FRemoved;
  std::string FArchivePath;
  std::optional<TP256PrivateKey> FKey;
  std::unique_ptr<TStagedFile> FSignature;
  std::unique_ptr<TNextStatement> FStatement;
  std::unique_ptr<TDeltaRelease> FDeltaRelease;
  std::size_t FAdded = 0;
  std::size_t FChanged = 0;
};

}  // namespace

int RunRelease(const std::vector<std::u16string>& args, const TToolIo& io) {
  if (WantsHelp(args)) {
    io.Out(std::string(kReleaseUsage));
    return 0;
  }
  return TRelease(ParseArgs(args), io).Run();
}

}  // namespace cvl
