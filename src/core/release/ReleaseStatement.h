// The signed statement of a release: what the operator says the current release is, so
// that a launcher carrying update keys trusts no level, archive or launcher that a
// server (or anyone on the way) merely answers. The server keeps it as "outgame/release",
// UTF-8 JSON of at most 1 MiB, with its detached signature "outgame/release.sig" made
// under the name "release" (core/signing/UpdateSignature.h):
//
//   {"serial": 8, "issued": "2026-12-13T10:00:00Z", "expires": "2026-12-20T10:00:00Z",
//    "patchVersion": 5,
//    "patches": [{"name": "patch_1.zip", "size": 1234, "sha256": "<64 lower-case hex>",
//                 "delta": {"name": "patch_1.delta", "size": 56, "sha256": "..."}}, ...],
//    "manifest": {"path": "store/level_5.manifest", "size": 789, "sha256": "..."},
//    "launcher": {"version": "1.2.0.0", "path": "launcher/CVLauncher.exe", "size": 1, "sha256": "..."}}
//
// The serial grows with every statement the operator signs; "patches" names every archive
// a launcher may fetch after the info query (numbered and language patches, by file
// name). A numbered patch may name its delta archive, lying beside it (core/delta/
// DeltaArchive.h); "manifest" names the level's manifest below the server root (every
// file of the level, core/release/LevelManifest.h), whose files lie whole in the
// content store (core/delta/ContentStore.h). "delta", "manifest" and "launcher" are
// optional. Members it does not know are ignored.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Exception.h"
#include "core/crypto/EcdsaP256.h"

namespace cvl {

inline constexpr char16_t kReleaseStatementPath[] = u"/outgame/release";
inline constexpr char kReleaseStatementName[] = "release";  // the name its signature is made under
inline constexpr std::size_t kMaxReleaseStatementSize = 1024 * 1024;

// A statement that is malformed or may not be trusted; the message is the reason.
class EReleaseStatement : public Exception {
 public:
  explicit EReleaseStatement(std::u16string reason) : Exception("EReleaseStatement", std::move(reason)) {}
};

// A Windows file version "A.B.C.D", each part 0 to 65535, compared part by part.
struct TFileVersion {
  std::array<std::uint16_t, 4> Parts{};
  auto operator<=>(const TFileVersion&) const = default;
};
std::optional<TFileVersion> ParseFileVersion(std::string_view text);
std::string FileVersionText(const TFileVersion& version);

// UTC times as the statement writes them: "YYYY-MM-DDTHH:MM:SSZ", seconds since 1970.
std::optional<std::int64_t> ParseUtcTime(std::string_view text);
std::string UtcTimeText(std::int64_t seconds);

// A file the statement vouches for by length and SHA-256.
struct TListedFile {
  std::string Name;  // a bare file name, or a path below the server root where the member says so
  std::uint64_t Size = 0;
  TSha256Digest Sha256{};
  bool operator==(const TListedFile&) const = default;
};

struct TReleaseFile {
  std::string Name;  // the file's bare name (or, for the launcher, its path below the server root)
  std::uint64_t Size = 0;
  TSha256Digest Sha256{};
  // A patch's delta archive, beside it (a bare file name); none for other files.
  std::optional<TListedFile> Delta{};
};

struct TLauncherRelease {
  TFileVersion Version;
  TReleaseFile File;  // Name is the path below the server's root; its signature is Name + ".sig"
};

struct TReleaseStatement {
  std::int64_t Serial = 0;
  std::int64_t Issued = 0;
  std::int64_t Expires = 0;
  std::int32_t PatchVersion = 0;
  std::vector<TReleaseFile> Patches;
  std::optional<TListedFile> Manifest;  // Name is the path below the server's root
  std::optional<TLauncherRelease> Launcher;

  // The listed archive of this file name; nullptr when the statement does not list it.
  const TReleaseFile* FindPatch(std::string_view name) const;
};

// Reads a statement; raises EReleaseStatement naming what is malformed (text that is no
// JSON object, a member missing or of the wrong kind, a time, size, hash or version
// that is no such thing, a name that is no bare file name, a name listed twice, more
// than kMaxReleaseStatementSize bytes).
TReleaseStatement ParseReleaseStatement(std::string_view json);

// The statement as JSON text, as the operator's kit writes it (one member a line).
std::string ReleaseStatementText(const TReleaseStatement& statement);

// Why a well-formed, correctly signed statement may still not be trusted now: it has
// expired, its serial is lower than the last one this launcher accepted (an equal one is
// the same statement again), or its level is not the info answer's. Empty when it may.
std::u16string ReleaseStatementRefusal(const TReleaseStatement& statement, std::int64_t now,
                                       std::optional<std::int64_t> lastSerial, std::int32_t infoPatchVersion);

}  // namespace cvl
