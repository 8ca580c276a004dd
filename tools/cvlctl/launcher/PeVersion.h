// The file version of a Windows program, as Explorer shows it: the VS_FIXEDFILEINFO of
// its version resource (type RT_VERSION, name VS_VERSION_INFO, the first language).
// Read from the file's bytes on any platform, strictly: every offset and size is held
// against the bytes before it is followed, so a damaged or hostile file gets a reason,
// never a read outside it.
#pragma once

#include <string>
#include <string_view>

#include "core/base/Exception.h"
#include "core/release/ReleaseStatement.h"

namespace cvl {

// A file that is no program, or a program without a readable file version; the message
// says which and why.
class EPeFile : public Exception {
 public:
  explicit EPeFile(std::u16string reason) : Exception("EPeFile", std::move(reason)) {}
};

// The file version of the program image (the whole file); raises EPeFile when the bytes
// are no Windows program (a library, an object file, a damaged one) or it has no version
// resource with a fixed file version.
TFileVersion ReadPeFileVersion(std::string_view image);

}  // namespace cvl
