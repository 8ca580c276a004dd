/*
 * Tests WriteLog, which appends one line to the launcher's log through a fake file layer. It keeps
 * the encoding and byte-order mark a file already has, turns its line breaks into CR LF, and
 * passes file errors to the caller.
 */
#include <gtest/gtest.h>

#include "FakeLocalFiles.h"
#include "core/base/LogFile.h"
#include "core/base/SystemErrors.h"

namespace cvl {
namespace {

const std::u16string LogPath = u"C:\\Launcher\\CVLauncher.log";

TEST(LogFile, FirstLinesAreAnsiWithoutMark) {
  TFakeLocalFiles files;
  WriteLog(files, u"DownloadStatus is not correct: 3");
  EXPECT_EQ(files.Files.at(LogPath), "DownloadStatus is not correct: 3\r\n");
  WriteLog(files, u"Apply patch (directory, cmdline): D:\\G\\ patchtool.exe");
  WriteLog(files, u"caf\u00e9 \u20ac \u4e2d");  // what the code page lacks becomes "?"
  // The accented e and the euro sign each have a single byte in the code page used, while the
  // Chinese character has none.
  EXPECT_EQ(files.Files.at(LogPath),
            "DownloadStatus is not correct: 3\r\n"
            "Apply patch (directory, cmdline): D:\\G\\ patchtool.exe\r\n"
            "caf\xE9 \x80 ?\r\n");
}

TEST(LogFile, ExistingFileKeepsItsEncodingAndGetsCrLf) {
  // A lone LF or CR becomes CR LF, while existing pairs and blank lines stay. In UTF-16 files of
  // either byte order, the new text and breaks are written as two-byte units in that order.
  const std::pair<std::string, std::string> cases[] = {
      {"", "new\r\n"},
      {"a\nb\n", "a\r\nb\r\nnew\r\n"},
      {"a\rb", "a\r\nb\r\nnew\r\n"},
      {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\nnew\r\n"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9\n", "\xEF\xBB\xBF" "caf\xC3\xA9\r\nnew\r\n"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBFnew\r\n"},
      {std::string("\xFF\xFEx\0\n\0", 6), std::string("\xFF\xFEx\0\r\0\n\0n\0e\0w\0\r\0\n\0", 18)},
      {std::string("\xFE\xFF\0x\0\n", 6), std::string("\xFE\xFF\0x\0\r\0\n\0n\0e\0w\0\r\0\n", 18)},
  };
  for (const auto& [before, after] : cases) {
    TFakeLocalFiles files;
    files.Files[LogPath] = before;
    WriteLog(files, u"new");
    EXPECT_EQ(files.Files.at(LogPath), after);
  }
}

TEST(LogFile, ErrorsReachTheCallerAndLeaveTheFile) {
  TFakeLocalFiles files;
  files.Files[LogPath] = "old\r\n";
  files.FailReads = true;
  EXPECT_THROW(WriteLog(files, u"new"), EFOpenError);
  files.FailReads = false;
  files.FailWrites = true;
  EXPECT_THROW(WriteLog(files, u"new"), EFCreateError);
  // Neither failure changes what was already in the file.
  EXPECT_EQ(files.Files.at(LogPath), "old\r\n");
}

}  // namespace
}  // namespace cvl
