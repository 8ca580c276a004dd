/*
 * Checks the signed release statement in the served folder. ReadStatement requires the file,
 * checks its signature and size limit, then parses it. A bad signature is a fault, but reading
 * goes on so later faults still show; a missing, oversized or unparsable statement ends the whole
 * check. CheckReleaseStatement then judges expiry and level and hands off to CheckListedArchives,
 * CheckDeltasAndStore and, when a launcher is named, CheckLauncher. All of them report into the
 * shared TFindings.
 */
#include "check/StatementCheck.h"

#include <set>

#include "check/StoreCheck.h"

#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "launcher/LauncherFile.h"
#include "release/ReleaseArchive.h"
#include "signing/SignedFiles.h"
#include "statement/StatementFiles.h"
#include "core/release/ReleaseStatement.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// Seconds in a day; an expiry this close to now, or closer, is a warning.
constexpr std::int64_t kDay = 24 * 60 * 60;
// Appended to the faults the operator clears by running refresh-release.
constexpr char16_t kRefresh[] = u": run refresh-release";

std::optional<TReleaseStatement> ReadStatement(const std::string& path, const std::vector<TP256Point>& keys,
                                               TFindings& findings) {
  if (KindOfTarget(path) != TFileKind::File) {
    findings.Fault(path, u"missing: launchers built with the update keys refuse the release and ask whether to "
                         u"start the game without the update");
    return std::nullopt;
  }
  if (const auto problem = SignatureProblem(keys, path, kReleaseStatementName)) findings.Fault(path, *problem);
  // The size is checked before the file is read whole, so an oversized statement is never loaded.
  if (TOsFile::OpenForReading(path).Size() > kMaxReleaseStatementSize) {
    findings.Fault(path, u"larger than 1 MiB: launchers do not read it");
    return std::nullopt;
  }
  try {
    return ParseReleaseStatement(*ReadSmallFile(path));
  } catch (const EReleaseStatement& error) {
    findings.Fault(path, u"launchers refuse it: " + error.Message());
    return std::nullopt;
  }
}

// Every archive a launcher at any level may fetch now, against the statement's list.
void CheckListedArchives(const std::string& root, std::int32_t level, const std::optional<std::string>& patchFolder,
                         const std::string& path, const TReleaseStatement& statement, TFindings& findings) {
  // Without a patch folder, an empty folder and level 0 are passed in.
  const TReleaseArchives archives = ArchivesOfRelease(root, patchFolder.value_or(""), patchFolder ? level : 0);
  // sameSize and listedOf stay parallel, so entry i of each, and digests[i], belong to the same
  // archive. Only archives of the listed size are hashed, so a wrong size is reported without
  // hashing.
  std::vector<TArchiveSource> sameSize;
  std::vector<const TReleaseFile*> listedOf;
  std::set<std::string> expected;
  for (const TListedArchive& archive : archives.Archives) {
    expected.insert(archive.Name);
    const TReleaseFile* listed = statement.FindPatch(archive.Name);
    const std::uint64_t size = TOsFile::OpenForReading(archive.Path).Size();
    if (listed == nullptr) {
      findings.Fault(archive.Path, u"not in the release statement: launchers that need it refuse the release" +
                                       std::u16string(kRefresh));
    } else if (listed->Size != size) {
      findings.Fault(archive.Path, u"has " + IntToText(static_cast<long long>(size)) +
                                       u" bytes, the release statement lists " +
                                       IntToText(static_cast<long long>(listed->Size)) +
                                       u": launchers refuse it (run refresh-release if the change is yours)");
    } else {
      sameSize.push_back({archive.Name, archive.Path, size});
      listedOf.push_back(listed);
    }
  }
  const std::vector<TSha256Digest> digests = HashFiles(sameSize);
  for (std::size_t i = 0; i < sameSize.size(); ++i) {
    if (digests[i] != listedOf[i]->Sha256) {
      findings.Fault(sameSize[i].Path, u"its SHA-256 is not the one the release statement lists: launchers refuse "
                                       u"it (run refresh-release if the change is yours)");
    }
  }
  // Missing archives are added by the name after their last '/', e.g. "www/patch/patch_4.zip"
  // gives "patch_4.zip". A statement entry for a merely missing patch is therefore not also noted
  // as unfetched.
  for (const std::string& missing : archives.MissingPatches) expected.insert(missing.substr(missing.rfind('/') + 1));
  for (const std::string& missing : archives.MissingLanguagePatches) expected.insert(missing.substr(missing.rfind('/') + 1));
  // Entries that match no archive a launcher at this level fetches are only notes, since they harm
  // no launcher.
  for (const TReleaseFile& file : statement.Patches) {
    if (expected.count(file.Name) == 0) {
      findings.Note(path, u"lists " + Utf8ToUtf16(file.Name) + u", which no launcher fetches at level " + IntToText(level));
    }
  }
}

// The named launcher file must be a file and pass LauncherFileProblem against the listing. Its
// signature is checked under the name after the last '/' of the listed name.
void CheckLauncher(const std::string& root, const TLauncherRelease& launcher, const std::vector<TP256Point>& keys,
                   TFindings& findings) {
  const std::string path = LauncherFilePath(root, launcher);
  if (KindOfTarget(path) != TFileKind::File) {
    findings.Fault(path, u"missing: the release statement names it as the launcher to update to");
    return;
  }
  if (const auto problem = LauncherFileProblem(path, launcher)) {
    findings.Fault(path, u"the launcher the release statement names: " + *problem + u"; launchers refuse to update to it");
  }
  const std::string name = launcher.File.Name.substr(launcher.File.Name.rfind('/') + 1);
  if (const auto problem = SignatureProblem(keys, path, name)) findings.Fault(path, *problem);
}

}  // namespace

// Expiry is compared in seconds. For example, Expires = now gives a fault, now + 3600 a warning,
// and now + 86401 nothing. A level that differs from the info answer is a fault, yet the listed
// archives, deltas and store are still checked.
void CheckReleaseStatement(const std::string& root, std::int32_t level, const std::optional<std::string>& patchFolder,
                           const std::vector<TP256Point>& keys, std::int64_t now, TFindings& findings) {
  const std::string path = ReleaseStatementPath(root);
  const std::optional<TReleaseStatement> statement = ReadStatement(path, keys, findings);
  if (!statement) return;
  const std::u16string expires = Utf8ToUtf16(UtcTimeText(statement->Expires));
  if (now >= statement->Expires) {
    findings.Fault(path, u"expired at " + expires + u": launchers refuse it" + kRefresh + u" (daily, from a timer)");
  } else if (statement->Expires - now <= kDay) {
    findings.Warning(path, u"expires at " + expires + u", within a day" + kRefresh + u" (daily, from a timer)");
  }
  if (statement->PatchVersion != level) {
    findings.Fault(path, u"names patch level " + IntToText(statement->PatchVersion) + u", the info answer " +
                             IntToText(level) + u": launchers refuse it" + kRefresh);
  }
  CheckListedArchives(root, level, patchFolder, path, *statement, findings);
  CheckDeltasAndStore(root, patchFolder, path, *statement, findings);
  if (statement->Launcher) CheckLauncher(root, *statement->Launcher, keys, findings);
}

}  // namespace cvl
