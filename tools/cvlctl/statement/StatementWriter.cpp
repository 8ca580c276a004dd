/*
 * Writes the release's next signed statement: the constructor reads the published statement,
 * KeepLauncher or SetLauncher chooses the launcher it names, Stage builds the statement and writes
 * it and its signature beside their final names, and PutInPlace moves both into place. Calls must
 * follow that order, since Stage copies whatever launcher is set at that moment and PutInPlace
 * uses the staged files Stage leaves. After PutInPlace the written statement counts as published,
 * so a further Stage takes the next serial.
 */
#include "statement/StatementWriter.h"

#include <limits>

#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "files/StagedFile.h"
#include "launcher/LauncherFile.h"
#include "signing/SignedFiles.h"
#include "ToolSupport.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// Seconds in a day, 86400; a validity of 7 days adds 604800 seconds to the issue time.
constexpr std::int64_t kDay = 24 * 60 * 60;

}  // namespace

TNextStatement::TNextStatement(std::string root, TP256PrivateKey key, std::int32_t validDays)
    : FRoot(std::move(root)), FKey(std::move(key)), FValidDays(validDays), FPublished(ReadPublishedStatement(FRoot)) {
  // Stage sets the serial to the published one plus one, so a published serial at the int64
  // maximum is refused here, before anything is staged.
  if (FPublished && FPublished->Serial == std::numeric_limits<std::int64_t>::max()) {
    throw EBadInput(ShownPath(ReleaseStatementPath(FRoot)) + u" has the highest serial there is; no later statement can follow");
  }
}

TNextStatement::~TNextStatement() = default;

void TNextStatement::KeepLauncher() {
  // Cleared first so that a failed check below leaves no launcher set, and a statement without a
  // published launcher names none.
  FLauncher.reset();
  if (!FPublished || !FPublished->Launcher) return;
  const std::string path = LauncherFilePath(FRoot, *FPublished->Launcher);
  // The published launcher is kept only when its file under the root still matches what the
  // statement records.
  if (const auto problem = LauncherFileProblem(path, *FPublished->Launcher)) {
    throw EBadInput(ShownPath(path) + u", the launcher the release statement names: " + *problem +
                    u". Put the published file back, or publish a launcher with publish-launcher");
  }
  FLauncher = FPublished->Launcher;
}

void TNextStatement::SetLauncher(TLauncherRelease launcher) { FLauncher = std::move(launcher); }

void TNextStatement::Stage(std::int32_t level, const std::vector<TListedArchive>& archives,
                           const std::optional<TListedPath>& manifest) {
  FStatement = TReleaseStatement{};
  // With nothing published the first serial is 1; otherwise, for example, published serial 41
  // gives 42.
  FStatement.Serial = FPublished ? FPublished->Serial + 1 : 1;
  FStatement.Issued = UtcNow();
  FStatement.Expires = FStatement.Issued + FValidDays * kDay;
  FStatement.PatchVersion = level;
  FStatement.Patches = HashedArchives(archives);
  if (manifest) FStatement.Manifest = HashedFile(*manifest);
  FStatement.Launcher = FLauncher;
  const std::string text = ReleaseStatementText(FStatement);
  // The size limit is checked on the full text before any file is written, so an oversized
  // statement leaves nothing staged.
  if (text.size() > kMaxReleaseStatementSize) {
    throw EBadInput(u"the release statement would take " + IntToText(static_cast<long long>(text.size())) +
                    u" bytes, more than the 1 MiB a launcher reads");
  }
  const std::string path = ReleaseStatementPath(FRoot);
  FText = std::make_unique<TStagedFile>(path);
  FText->Write(text);
  // The text must be finished before signing, because the signature is computed over the bytes of
  // its temporary file under the name in kReleaseStatementName.
  FText->Finish();
  FSignature = std::make_unique<TStagedFile>(SignaturePathOf(path));
  FSignature->Write(SignFile(FKey, FText->TemporaryPath(), kReleaseStatementName));
  FSignature->Finish();
}

void TNextStatement::PutInPlace() {
  // The statement is moved before its signature; both staged files are then released and the
  // statement becomes the published one that the next Stage counts from.
  FText->PutInPlace();
  FSignature->PutInPlace();
  FText.reset();
  FSignature.reset();
  FPublished = FStatement;
}

std::string TNextStatement::Summary() const {
  // For example: serial 42, patch level 3, 5 archive(s), 2 delta archive(s), manifest name,
  // launcher version, then the expiry time.
  return "release statement " + ReleaseStatementPath(FRoot) + ": serial " + std::to_string(FStatement.Serial) +
         ", patch level " + std::to_string(FStatement.PatchVersion) + ", " + std::to_string(FStatement.Patches.size()) +
         " archive(s)" + DeltaSummary() +
         (FStatement.Launcher ? ", launcher " + FileVersionText(FStatement.Launcher->Version) : std::string()) +
         ", signed, expires " + UtcTimeText(FStatement.Expires);
}

std::string TNextStatement::DeltaSummary() const {
  // Counts the patches that carry a delta archive; the result is empty when there are no deltas
  // and no manifest.
  std::size_t deltas = 0;
  for (const TReleaseFile& patch : FStatement.Patches) deltas += patch.Delta ? 1 : 0;
  std::string text;
  if (deltas > 0) text += ", " + std::to_string(deltas) + " delta archive(s)";
  if (FStatement.Manifest) text += ", manifest " + FStatement.Manifest->Name;
  return text;
}

std::vector<std::string> StatementTemporaryPaths(const std::string& root) {
  const std::string path = ReleaseStatementPath(root);
  // These are the same temporary names the two staged files in Stage use, so a caller can remove
  // what a killed run left.
  return {TStagedFile::TemporaryPathOf(path), TStagedFile::TemporaryPathOf(SignaturePathOf(path))};
}

}  // namespace cvl
