/*
 * Reads what a settings file publishes by building its info answer through InfoAnswerOf and
 * decoding it as the launcher would, then checks that the answer served under the root agrees with
 * it. ReadPublishedLevel yields the TPublishedLevel that RequireServedLevel compares against, and
 * both decode with the same probe server so their decoded values can be compared.
 */
#include "settings/PublishedLevel.h"

#include <string_view>

#include "files/ReleaseFiles.h"
#include "files/ServerFolders.h"
#include "settings/MakeInfo.h"
#include "ToolSupport.h"
#include "core/text/JsonText.h"
#include "core/text/Text.h"
#include "core/update/ServerInfo.h"

namespace cvl {
namespace {

// Where the launcher's requests go does not matter here; the answer's addresses need one.
constexpr std::u16string_view kProbeServer = u"http://127.0.0.1:8080";

}  // namespace

TConnectInfo DecodedAnswer(const std::string& answer) {
  TConnectInfo info;
  // DecodeServerInfo reports success by returning 1; any other result is refused.
  if (DecodeServerInfo(Utf8ToUtf16(answer), kProbeServer, info) != 1) {
    throw EBadInput(u"the launcher would not read the info answer");  // a guard: make-info checked every value
  }
  return info;
}

TPublishedLevel ReadPublishedLevel(const std::string& settingsPath, const std::string& root) {
  const std::u16string name = Utf8ToUtf16(settingsPath);
  const auto bytes = ReadSmallFile(settingsPath);
  if (!bytes) throw EBadInput(u"cannot read " + ShownPath(settingsPath));
  TPublishedLevel published;
  published.SettingsBytes = *bytes;
  published.Answer = InfoAnswerOf(published.SettingsBytes, name);
  const TConnectInfo info = DecodedAnswer(published.Answer);
  // The level comes from the decoded answer, not the settings text, so it is the value launchers
  // will be told.
  published.Level = info.PatchVersion;
  if (published.Level < 0) throw EBadInput(u"'patchVersion' is negative in " + ShownPath(settingsPath));
  std::u16string downloadPath;
  try {
    downloadPath = PatchDownloadPath(info.PatchList);
  } catch (const EJSONException&) {
    throw EBadInput(u"'patch' in " + ShownPath(settingsPath) + u" has no \"download_path\"");
  }
  published.PatchFolder = PatchFolderOf(root, downloadPath);
  return published;
}

void RequireServedLevel(const std::string& root, const std::string& settingsPath, const TPublishedLevel& published) {
  const std::string path = InfoAnswerPath(root);
  // A missing served answer gets its own message, telling the operator to publish it first.
  const auto served = ReadSmallFile(path);
  if (!served) throw EBadInput(ShownPath(path) + u" is missing: publish the info answer first (make-info or release)");
  TConnectInfo info;
  const TConnectInfo wanted = DecodedAnswer(published.Answer);
  // Only the patch level and the patch list are compared, so a served answer that differs in its
  // other values still passes.
  if (DecodeServerInfo(Utf8ToUtf16(*served), kProbeServer, info) != 1 || info.PatchVersion != wanted.PatchVersion ||
      info.PatchList != wanted.PatchList) {
    throw EBadInput(ShownPath(path) + u" is not the answer of " + ShownPath(settingsPath) + u" at patch level " +
                    IntToText(published.Level) + u": finish the release (run it again) or remake it with make-info");
  }
}

}  // namespace cvl
