// Making a delta (DeltaFormat.h) from one version of a file to the next: the operator's
// side. It finds long matches wherever they moved (inserted or dropped blocks) and
// near-matches with scattered small differences (a recompiled program), and keeps its
// memory far below the files' sizes: an index of the old file sampled at a stride that
// grows with it, and the files read by position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/archive/ZipFiles.h"
#include "core/crypto/EcdsaP256.h"

namespace cvl {

struct TDeltaFile {
  TZipSource& File;
  TSha256Digest Sha256;  // the file's SHA-256, as the caller already knows it
};

// Writes the delta that turns `oldFile` into `newFile` to `output`; returns its length.
// The streams wait in three temporary files: `scratchPrefix` + ".control", ".difference"
// or ".extra" + `scratchSuffix` when a prefix is given (removed again; a killed process
// leaves them), else files the C library makes. EZipError
// when a file cannot be read or the delta written.
std::uint64_t EncodeDelta(const TDeltaFile& oldFile, const TDeltaFile& newFile, TZipOutput& output,
                          const std::u16string& scratchPrefix = {}, std::u16string_view scratchSuffix = {});

}  // namespace cvl
