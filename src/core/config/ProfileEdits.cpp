/*
 * Writes single entries of the launcher's configuration file through an IProfileWriter and turns a
 * failed write into EIniFileException. Every edit follows the same order: first the writer's edit
 * call, then FlushAndCheck, which flushes the platform's cache of the file before it decides
 * whether to throw.
 */
#include "core/config/ProfileEdits.h"

#include "core/config/ConfigNames.h"
#include "core/base/SystemErrors.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// The cache is flushed whether or not the edit was written, so that a failed edit does
// not linger in memory as if it were in the file.
void FlushAndCheck(IProfileWriter& writer, const std::u16string& configFileName, bool written) {
  writer.Flush(configFileName);
  if (!written) throw EIniFileException(configFileName);
}

}  // namespace

// The level is stored as decimal text, so 12 becomes the value "12" under the options section's
// patch-version key.
void SavePatchVersion(IProfileWriter& writer, const std::u16string& configFileName, std::int32_t level) {
  const bool written = writer.WriteString(configFileName, std::u16string(OptionsSection),
                                          std::u16string(PatchVersionKey), IntToText(level));
  FlushAndCheck(writer, configFileName, written);
}

// Writes the text "0" rather than deleting the key, so the key stays in the file with a cleared
// value.
void ClearLanguageUpdateFlag(IProfileWriter& writer, const std::u16string& configFileName) {
  const bool written = writer.WriteString(configFileName, std::u16string(OptionsSection),
                                          std::u16string(UpdateClientLanguageKey), u"0");
  FlushAndCheck(writer, configFileName, written);
}

void SaveReleaseSerial(IProfileWriter& writer, const std::u16string& configFileName, std::int64_t serial) {
  const bool written = writer.WriteString(configFileName, std::u16string(OptionsSection),
                                          std::u16string(ReleaseSerialKey), IntToText(serial));
  FlushAndCheck(writer, configFileName, written);
}

void SaveBadLauncherVersion(IProfileWriter& writer, const std::u16string& configFileName, const std::u16string& version) {
  const bool written = writer.WriteString(configFileName, std::u16string(OptionsSection),
                                          std::u16string(BadLauncherVersionKey), version);
  FlushAndCheck(writer, configFileName, written);
}

// Removes the whole Pre section, header and lines, through EraseSection instead of WriteString.
void ErasePreSection(IProfileWriter& writer, const std::u16string& configFileName) {
  const bool written = writer.EraseSection(configFileName, std::u16string(PreSection));
  FlushAndCheck(writer, configFileName, written);
}

}  // namespace cvl
