// Which folders of the temporary folder a launch may take for an earlier launch's.
#include <gtest/gtest.h>

#include "core/update/LaunchFolder.h"

namespace cvl {
namespace {

TEST(LaunchFolder, NameIsAGuidInBraces) {
  EXPECT_TRUE(IsLaunchFolderName(u"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}"));
  EXPECT_TRUE(IsLaunchFolderName(u"{0a1b2c3d-4e5f-6789-abcd-ef0123456789}"));
  // A name must be a brace-wrapped 8-4-4-4-12 group of hex digits in either case. The refused
  // names drop the braces, lose a digit, gain a trailing character, use an underscore for a
  // hyphen, or hold the non-hex G.
  for (const char16_t* other : {u"", u"0A1B2C3D-4E5F-6789-ABCD-EF0123456789", u"{0A1B2C3D-4E5F-6789-ABCD-EF012345678}",
                                u"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}x", u"{0A1B2C3D-4E5F-6789-ABCD_EF0123456789}",
                                u"{GA1B2C3D-4E5F-6789-ABCD-EF0123456789}"}) {
    // The length in the failure message tells which of the wrong shapes slipped through.
    EXPECT_FALSE(IsLaunchFolderName(other)) << static_cast<int>(std::u16string_view(other).size());
  }
}

TEST(LaunchFolder, ContentIsNothingButTheLaunchsFiles) {
  // Content passes only when it is non-empty and every name is one of the launch's own files,
  // compared without regard to case.
  EXPECT_TRUE(IsLaunchFolderContent(LaunchFolderFiles()));
  EXPECT_TRUE(IsLaunchFolderContent({u"LEProc.exe"})) << "what a launch that stopped half-way left";
  EXPECT_TRUE(IsLaunchFolderContent({u"leproc.EXE", u"LoaderDll.dll"})) << "names as the system compares them";
  EXPECT_FALSE(IsLaunchFolderContent({})) << "an empty folder may be anyone's";
  EXPECT_FALSE(IsLaunchFolderContent({u"LEProc.exe", u"save.dat"})) << "a file of someone else's";
}

}  // namespace
}  // namespace cvl
