// The launcher's own file when it updates itself. A running program on Windows can be
// renamed but not overwritten or deleted: the running launcher is set aside as its name
// + ".old", the new one takes its name, and the one set aside is removed by the next
// start once nothing runs it any more.
#pragma once

#include <optional>
#include <string>

#include "core/release/ReleaseStatement.h"

namespace cvl {

// The file version of a program's version resource; nullopt when it has none.
std::optional<TFileVersion> ProgramFileVersion(const std::u16string& path);

// The name a running launcher is set aside under.
std::u16string SetAsideLauncherPath(const std::u16string& launcher);

// Puts `newLauncher` in place of the running `launcher`, setting that aside; false, with
// the reason, when either step fails (the launcher then back in its place, the new file
// where it was).
bool InstallLauncherFile(const std::u16string& launcher, const std::u16string& newLauncher, std::u16string& error);

// Puts the launcher set aside back in its place over one that did not come up; false
// when it cannot (the one in place stays, the one set aside too).
bool RestoreLauncherFile(const std::u16string& launcher);

// Removes a launcher set aside by an update, waiting a few seconds for the one that
// still ends; what stays is removed by a later start. Never raises.
void RemoveSetAsideLauncher(const std::u16string& launcher) noexcept;

}  // namespace cvl
