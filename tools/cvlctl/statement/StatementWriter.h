// The next statement of the release under SERVER_ROOT: one serial higher than the one
// published, issued now and valid for a number of days, signed with the operator's key
// under the name "release", and written with its signature beside their names, for the
// caller to put in place where its publishing order says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/crypto/EcdsaP256.h"
#include "core/release/ReleaseStatement.h"
#include "statement/StatementFiles.h"

namespace cvl {

class TStagedFile;

inline constexpr std::int32_t kDefaultValidDays = 7;
inline constexpr std::int32_t kMaxValidDays = 3650;

class TNextStatement {
 public:
  // Reads the statement published now (EBadInput when it is malformed).
  TNextStatement(std::string root, TP256PrivateKey key, std::int32_t validDays);
  ~TNextStatement();
  TNextStatement(const TNextStatement&) = delete;
  TNextStatement& operator=(const TNextStatement&) = delete;

  const std::optional<TReleaseStatement>& Published() const { return FPublished; }
  // The key it signs with, for what the statement names to be signed alike.
  const TP256PrivateKey& Key() const { return FKey; }

  // The launcher the statement names: the one published, once its file is checked
  // against it (EBadInput when the file is missing or differs), or a new one.
  void KeepLauncher();
  void SetLauncher(TLauncherRelease launcher);

  // Hashes the archives (with their delta archives) and the level's manifest, and writes
  // the statement of `level` and its signature beside their names. EBadInput when it
  // would be too large for a launcher to read.
  void Stage(std::int32_t level, const std::vector<TListedArchive>& archives,
             const std::optional<TListedPath>& manifest);
  // The statement, then its signature, in place; the next Stage follows this one.
  void PutInPlace();

  const TReleaseStatement& Statement() const { return FStatement; }
  // What was written, for the command's report.
  std::string Summary() const;

 private:
  std::string DeltaSummary() const;

  std::string FRoot;
  TP256PrivateKey FKey;
  std::int32_t FValidDays;
  std::optional<TReleaseStatement> FPublished;
  std::optional<TLauncherRelease> FLauncher;
  TReleaseStatement FStatement;
  std::unique_ptr<TStagedFile> FText;
  std::unique_ptr<TStagedFile> FSignature;
};

// The temporary files a statement's writing leaves when it is killed.
std::vector<std::string> StatementTemporaryPaths(const std::string& root);

}  // namespace cvl
