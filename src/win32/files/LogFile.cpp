/*
 * Runs the core log writer on the local Win32 files for one line.
 */
#include "win32/files/LogFile.h"

#include "core/base/LogFile.h"
#include "win32/files/Win32LocalFiles.h"

namespace cvl {

void WriteLog(const std::u16string& line) {
  TWin32LocalFiles files;
  WriteLog(files, line);
}

}  // namespace cvl
