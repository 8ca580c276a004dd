// The signed statement of a release: its form, and when a well-formed one is refused.
#include <gtest/gtest.h>

#include "core/crypto/Sha256Text.h"
#include "core/release/ReleaseStatement.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

// Sixty-four lower-case hex digits, the form every sha256 member must take; the malformed cases
// change its case or length.
const std::string kHash(64, 'a');

// Builds a complete statement with serial 7, one week of validity, level 5 and one patch of size
// 10. `members` is spliced before the closing brace, so it must begin with a comma when not empty.
std::string Statement(const std::string& members) {
  return "{\"serial\": 7, \"issued\": \"2026-12-01T00:00:00Z\", \"expires\": \"2026-12-08T00:00:00Z\", "
         "\"patchVersion\": 5, \"patches\": [{\"name\": \"patch_5.zip\", \"size\": 10, \"sha256\": \"" +
         kHash + "\"}]" + members + "}";
}

// Gives the message that ParseReleaseStatement refuses the text with, or empty when it parses;
// exceptions of other types pass through.
std::string Refused(const std::string& text) {
  try {
    ParseReleaseStatement(text);
  } catch (const EReleaseStatement& e) {
    return Utf16ToUtf8(e.Message());
  }
  return "";
}

TEST(ReleaseStatement, ReadsItsMembersAndIgnoresOthers) {
  const TReleaseStatement s = ParseReleaseStatement(Statement(
      ", \"comment\": \"later versions may add members\", \"launcher\": {\"version\": \"1.2.3.4\", "
      "\"path\": \"launcher/CVLauncher.exe\", \"size\": 99, \"sha256\": \"" + kHash + "\", \"notes\": 1}"));
  EXPECT_EQ(s.Serial, 7);
  EXPECT_EQ(s.Issued, 1796083200);  // date -u -d 2026-12-01T00:00:00Z +%s
  // Seven days of 86400 seconds, 604800 in all.
  EXPECT_EQ(s.Expires - s.Issued, 7 * 86400);
  EXPECT_EQ(s.PatchVersion, 5);
  ASSERT_NE(s.FindPatch("patch_5.zip"), nullptr);
  EXPECT_EQ(s.FindPatch("patch_5.zip")->Size, 10u);
  EXPECT_EQ(s.FindPatch("patch_4.zip"), nullptr);
  // The launcher object is optional here; its unknown member notes is ignored like the top-level
  // comment.
  ASSERT_TRUE(s.Launcher);
  EXPECT_EQ(FileVersionText(s.Launcher->Version), "1.2.3.4");
  EXPECT_EQ(s.Launcher->File.Name, "launcher/CVLauncher.exe");
  // Written and read back, it is the same statement.
  const TReleaseStatement again = ParseReleaseStatement(ReleaseStatementText(s));
  // The written texts are compared, so the check needs no equality on the parsed statement itself.
  EXPECT_EQ(ReleaseStatementText(again), ReleaseStatementText(s));
}

TEST(ReleaseStatement, MalformedStatementsAreRefusedWithTheReason) {
  // Swapping the patches bracket for a brace leaves unbalanced text, so that case fails as JSON
  // rather than as a wrong member type. The first "10" in the built text is the patch size, so
  // that replacement makes the size negative.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "it is no JSON text"},
      {"[1]", "it is no JSON object"},
      {"{\"issued\": \"2026-12-01T00:00:00Z\"}", "has no member \"serial\""},
      {"{\"serial\": \"7\"}", "member \"serial\" is no integer"},
      {"{\"serial\": -1}", "member \"serial\" is out of range"},
      {"{\"serial\": 1, \"issued\": \"2026-12-01 00:00:00\", \"expires\": \"2026-12-08T00:00:00Z\"}",
       "member \"issued\" is no UTC time"},
      {"{\"serial\": 1, \"issued\": \"2026-02-30T00:00:00Z\", \"expires\": \"2026-12-08T00:00:00Z\"}",
       "member \"issued\" is no UTC time"},
      {Statement("").replace(Statement("").find("\"patches\": ["), 12, "\"patches\": {"), "it is no JSON text"},
      {Statement("").replace(Statement("").find(kHash), 64, std::string(64, 'A')), "is no lower-case SHA-256"},
      {Statement("").replace(Statement("").find(kHash), 64, std::string(63, 'a')), "is no lower-case SHA-256"},
      {Statement("").replace(Statement("").find("patch_5.zip"), 11, "../patch.zip"), "is no bare file name"},
      {Statement("").replace(Statement("").find("10"), 2, "-10"), "member \"size\" is out of range"},
      {Statement("").replace(Statement("").find("\"patchVersion\": 5"), 17, "\"patchVersion\": 5.5"),
       "member \"patchVersion\" is no integer"},
      {Statement(", \"launcher\": {\"version\": \"1.2.3\", \"path\": \"l.exe\", \"size\": 1, \"sha256\": \"" + kHash +
                 "\"}"),
       "\"version\" is no version"},
      {Statement(", \"launcher\": {\"version\": \"1.2.3.4\", \"path\": \"../l.exe\", \"size\": 1, \"sha256\": \"" +
                 kHash + "\"}"),
       "is no path below the root"},
      {Statement(", \"launcher\": \"l.exe\""), "member \"launcher\" is no object"},
      {std::string(kMaxReleaseStatementSize + 1, ' '), "it is larger than 1 MiB"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text.substr(0, 120));
    // Reasons are matched as substrings, so the full message may say more around them.
    EXPECT_NE(Refused(text).find(reason), std::string::npos) << Refused(text);
  }
  // A name listed twice.
  const std::string twice = "{\"serial\": 1, \"issued\": \"2026-12-01T00:00:00Z\", \"expires\": \"2026-12-08T00:00:00Z\", "
                            "\"patchVersion\": 1, \"patches\": [{\"name\": \"a.zip\", \"size\": 1, \"sha256\": \"" +
                            kHash + "\"}, {\"name\": \"a.zip\", \"size\": 2, \"sha256\": \"" + kHash + "\"}]}";
  // The same name twice is refused even though the two entries differ in size.
  EXPECT_NE(Refused(twice).find("listed twice"), std::string::npos);
}

TEST(ReleaseStatement, WellFormedStatementsAreRefusedWhenExpiredOlderOrOfAnotherLevel) {
  const TReleaseStatement s = ParseReleaseStatement(Statement(""));
  const std::int64_t issued = s.Issued;
  struct TCase {
    const char* Name;
    std::int64_t Now;
    std::optional<std::int64_t> LastSerial;
    std::int32_t Level;
    std::string Refusal;
  };
  // A Now equal to Expires already counts as expired. A serial equal to the last accepted one
  // passes and only a lower one is refused. The statement's patchVersion must equal the server's
  // level exactly.
  const TCase cases[] = {
      {"fresh, first seen", issued + 60, std::nullopt, 5, ""},
      {"an equal serial is the same statement again", issued + 60, 7, 5, ""},
      {"a higher serial", issued + 60, 6, 5, ""},
      {"expired", s.Expires, 7, 5, "it expired at 2026-12-08T00:00:00Z"},
      {"a lower serial: replayed", issued + 60, 8, 5, "its serial 7 is lower than 8, the last one accepted"},
      {"another level than the info answer's", issued + 60, 7, 6, "its level 5 is not the server's 6"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty refusal means the statement is accepted.
    EXPECT_EQ(Utf16ToUtf8(ReleaseStatementRefusal(s, c.Now, c.LastSerial, c.Level)), c.Refusal);
  }
}

TEST(ReleaseStatement, TimesAndVersions) {
  // Each instant must survive the trip to text and back, the epoch included.
  for (const std::int64_t t : {0LL, 951782400LL /* 2000-02-29 */, 1767225599LL, 4102444800LL}) {
    EXPECT_EQ(ParseUtcTime(UtcTimeText(t)), t) << UtcTimeText(t);
  }
  EXPECT_EQ(UtcTimeText(951782400), "2000-02-29T00:00:00Z");
  // These are refused: a leap day in 1900, which is divisible by 100 but not by 400, an hour of
  // 24, and any zone other than Z.
  EXPECT_FALSE(ParseUtcTime("1900-02-29T00:00:00Z"));
  EXPECT_FALSE(ParseUtcTime("2026-12-01T24:00:00Z"));
  EXPECT_FALSE(ParseUtcTime("2026-12-01T00:00:00+01"));

  // A version is exactly four dot-separated numbers, each at most 65535, compared part by part as
  // numbers.
  EXPECT_LT(*ParseFileVersion("1.2.3.4"), *ParseFileVersion("1.2.3.10")) << "numbers, not text";
  EXPECT_LT(*ParseFileVersion("1.9.0.0"), *ParseFileVersion("2.0.0.0"));
  EXPECT_EQ(*ParseFileVersion("0.1.0.0"), *ParseFileVersion("0.1.0.0"));
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "1..3.4", "1.2.3.65536", "1.2.3.x", ""}) {
    EXPECT_FALSE(ParseFileVersion(bad)) << bad;
  }
}

}  // namespace
}  // namespace cvl
