// The folder every launch makes in the temporary folder for the locale emulator's files,
// named by a new GUID. Earlier launches' folders are removed once nothing uses them; a
// folder is taken for one only when its name and its content say so beyond doubt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cvl {

// The files a launch writes into its folder.
std::vector<std::u16string> LaunchFolderFiles();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits, as a launch names it.
bool IsLaunchFolderName(std::u16string_view name);

// Whether a folder holding these entries (files; a subfolder makes it no launch's) can
// be an earlier launch's: something, and nothing but files a launch writes, in any case.
bool IsLaunchFolderContent(const std::vector<std::u16string>& fileNames);

}  // namespace cvl
