/*
 * Adapts the kit's files to the core's zip reader and writer interfaces. A read that comes back
 * short becomes an EZipError naming the file.
 */
#include "files/CoreFiles.h"

#include "core/archive/ZipReader.h"
#include "core/text/Text.h"

namespace cvl {

void TFileSource::ReadAt(std::uint64_t offset, char* bytes, std::size_t size) {
  if (FFile.ReadAt(offset, bytes, size) != size) {
    // TOsFile::ReadAt falls short only at the end of the file. For example, offset 100 with size
    // 50 on a 120-byte file reports "ends before byte 150".
    throw EZipError(ShownPath(FFile.Path()) + u" ends before byte " + IntToText(static_cast<long long>(offset + size)));
  }
}

}  // namespace cvl
