/*
 * Recognises an earlier launch's folder by checking its name against a fixed GUID shape and its
 * entries against the file names that Payloads lists.
 */
#include "core/update/LaunchFolder.h"

#include <algorithm>

#include "core/text/Text.h"
#include "core/update/Payloads.h"

namespace cvl {

std::vector<std::u16string> LaunchFolderFiles() {
  using namespace payloads;
  return {kLECommonLibrary.File, kLoaderDll.File, kLocaleEmulator.File, kLEProc.File, kWebView2Loader.File};
}

bool IsLaunchFolderName(std::u16string_view name) {
  // Braces and dashes must sit at fixed positions; each X stands for a hexadecimal digit in either
  // case.
  constexpr std::u16string_view shape = u"{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  if (name.size() != shape.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (shape[i] == u'X' ? !hex : c != shape[i]) return false;
  }
  return true;
}

bool IsLaunchFolderContent(const std::vector<std::u16string>& fileNames) {
  // An empty folder is not taken as a launch's.
  if (fileNames.empty()) return false;
  const std::vector<std::u16string> known = LaunchFolderFiles();
  // Every entry must equal one known file with ASCII case ignored, so "LOADERDLL"-style case
  // variants match; repeated names are allowed.
  return std::all_of(fileNames.begin(), fileNames.end(), [&](const std::u16string& name) {
    return std::any_of(known.begin(), known.end(),
                       [&](const std::u16string& file) { return UpperAscii(file) == UpperAscii(name); });
  });
}

}  // namespace cvl
