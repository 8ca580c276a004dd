/*
 * Reads a launcher program whole and checks a file on disk against the launcher entry of a release
 * statement. ReadLauncherProgram refuses anything that is not a file, and any file over
 * kMaxLauncherSize, before reading it. It then takes the file version from the bytes through
 * ReadPeFileVersion and turns an EPeFile into an EBadInput that names the path.
 * LauncherFileProblem runs its checks from cheapest to dearest: existence, size, then the full
 * read, SHA-256 and version. It returns the first mismatch as text; a refusal from
 * ReadLauncherProgram comes back as that text instead of being raised.
 */
#include "launcher/LauncherFile.h"

#include "files/ReleaseFiles.h"
#include "launcher/PeVersion.h"
#include "ToolSupport.h"
#include "core/crypto/Sha256Text.h"
#include "core/text/Text.h"

namespace cvl {

TLauncherProgram ReadLauncherProgram(const std::string& path) {
  if (KindOfTarget(path) != TFileKind::File) throw EBadInput(ShownPath(path) + u" is no file");
  const TOsFile file = TOsFile::OpenForReading(path);
  const std::uint64_t size = file.Size();
  if (size > kMaxLauncherSize) {
    // The limit is shown in MiB by shifting out 20 bits: 256 << 20 bytes becomes "256".
    throw EBadInput(ShownPath(path) + u" is larger than " + IntToText(kMaxLauncherSize >> 20) + u" MiB: no launcher");
  }
  TLauncherProgram program;
  program.Bytes.resize(static_cast<std::size_t>(size));
  // The second resize trims the buffer to the count ReadAt returned. A file that shrank between
  // Size and the read therefore gives fewer bytes rather than trailing zeros.
  program.Bytes.resize(file.ReadAt(0, program.Bytes.data(), program.Bytes.size()));
  try {
    program.Version = ReadPeFileVersion(program.Bytes);
  } catch (const EPeFile& error) {
    throw EBadInput(ShownPath(path) + u" " + error.Message());
  }
  return program;
}

std::string LauncherFilePath(const std::string& root, const TLauncherRelease& launcher) {
  return JoinPath(root, launcher.File.Name);
}

std::optional<std::u16string> LauncherFileProblem(const std::string& path, const TLauncherRelease& launcher) {
  if (KindOfTarget(path) != TFileKind::File) return std::u16string(u"missing");
  const TOsFile file = TOsFile::OpenForReading(path);
  // Size is compared before anything is read, so a file of the wrong length is reported without
  // reading or hashing it.
  if (file.Size() != launcher.File.Size) {
    return u"has " + IntToText(static_cast<long long>(file.Size())) + u" bytes, the statement lists " +
           IntToText(static_cast<long long>(launcher.File.Size));
  }
  TLauncherProgram program;
  try {
    program = ReadLauncherProgram(path);
  } catch (const EBadInput& error) {
    return error.Message();
  }
  if (Sha256Of(program.Bytes) != launcher.File.Sha256) return std::u16string(u"its SHA-256 is not the one the statement lists");
  if (program.Version != launcher.Version) {
    return u"its version resource says " + Utf8ToUtf16(FileVersionText(program.Version)) + u", the statement " +
           Utf8ToUtf16(FileVersionText(launcher.Version));
  }
  return std::nullopt;
}

}  // namespace cvl
