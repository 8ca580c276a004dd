// The launcher program as the kit publishes it for launchers to update themselves to:
// read whole, with the file version of its version resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/release/ReleaseStatement.h"

namespace cvl {

// No launcher is this large; a larger file is refused before it is read.
inline constexpr std::uint64_t kMaxLauncherSize = 256ull << 20;

struct TLauncherProgram {
  std::string Bytes;
  TFileVersion Version;
};

// Raises EBadInput naming the file: it cannot be read, is larger than kMaxLauncherSize,
// is no Windows program or has no file version.
TLauncherProgram ReadLauncherProgram(const std::string& path);

// The file at `path` below the server's root that a statement's launcher entry names.
std::string LauncherFilePath(const std::string& root, const TLauncherRelease& launcher);

// Why the file at `path` is not the launcher the entry names (missing, another size,
// another SHA-256, another version in its version resource); nullopt when it is.
std::optional<std::u16string> LauncherFileProblem(const std::string& path, const TLauncherRelease& launcher);

}  // namespace cvl
