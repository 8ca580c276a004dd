// The steps of a launcher with update keys: the signed release statement (accepted or
// refused, and the archives it lists), and the launcher's own update.
#include <gtest/gtest.h>

#include <memory>

#include "FakeUpdatePlatform.h"
#include "core/config/LauncherSettings.h"
#include "core/crypto/Sha256Text.h"
#include "core/release/ReleaseStatement.h"
#include "core/update/UpdateSequence.h"

namespace cvl {
namespace {

const std::string kServer = "http://10.0.0.5:8080";
const std::string kPatches = kServer + "/connector/patches/";
const std::string kLanguage = kServer + "/connector/patch/";
const std::int64_t kNow = 1796083200;  // 2026-12-01T00:00:00Z

// The entry's size is the byte count of the given text and its hash is that text's hash. A served
// body equal to the text therefore matches the statement, and any other body differs in size or
// hash. For example, "bytes of patch_4.zip" is listed with size 20.
TReleaseFile Listed(const std::string& name, const std::string& bytes) { return {name, bytes.size(), Sha256Of(bytes)}; }

// A launcher at level 3 with update keys; the server at level 5, its archives (and their
// signatures) as listed.
struct TReleaseRun {
  // The installed level is 3 and the server is at 5, so patches 4 and 5 are due. Because the
  // client is English, the language archive is patch_english_lang.zip. The statement is issued an
  // hour before kNow and expires a day after it, so it is valid at kNow.
  TReleaseRun() {
    Settings.FConnectInfo.App_center_ip = u"10.0.0.5";
    Settings.FConnectInfo.App_center_port = 8080;
    Settings.FBaseDirectory = u"C:\\Game Dir\\";
    Settings.FConfigFileName = u"C:\\Launcher\\CVLauncher.cfg";
    Settings.FEnglishClient = true;
    Settings.FClientActualPatchVersion = 3;
    Platform.Signed = true;
    Platform.ServerLevel = 5;
    Platform.Now = kNow;
    Statement.Serial = 8;
    Statement.Issued = kNow - 3600;
    Statement.Expires = kNow + 86400;
    Statement.PatchVersion = 5;
    // Each archive is listed in the statement and also served, together with a .sig beside it.
    // Each is served with a single good attempt, so a retry would find nothing more to fetch.
    for (const char* name : {"patch_4.zip", "patch_5.zip", "patch_english_lang.zip"}) {
      Statement.Patches.push_back(Listed(name, std::string("bytes of ") + name));
      // A name containing "lang" is fetched from the language folder and the rest from the patches
      // folder. So patch_english_lang.zip comes from kLanguage, and patch_4.zip and patch_5.zip
      // come from kPatches.
      const std::string url = (std::string(name).find("lang") == std::string::npos ? kPatches : kLanguage) + name;
      // The served body is the very text that Listed hashed, so every archive matches its listing
      // unless a test replaces the body.
      Platform.Downloads[url] = {{kGood.Reports, true, std::string("bytes of ") + name}};
      Platform.Downloads[url + ".sig"] = {kGood};
    }
  }
  // Publishes the statement (as it is now) with a good signature.
  void Publish(const std::string& text = "") {
    // An empty text publishes the statement as it stands at this call. That is why each arrange
    // step edits Statement before it calls Publish. A non-empty text is published verbatim, as the
    // malformed case does.
    Platform.Texts[kServer + "/outgame/release"] = text.empty() ? ReleaseStatementText(Statement) : text;
    // The refusal cases overwrite or erase this entry after Publish to test a foreign or missing
    // signature.
    Platform.Texts[kServer + "/outgame/release.sig"] = "good signature";
  }
  // Each call builds a new sequence from the current Settings and replaces the one before. The
  // single timer tick starts the whole run.
  TUpdateSequence& Run() {
    Platform.Display = &Display;
    FSequence = std::make_unique<TUpdateSequence>(Settings, Display, Platform);
    FSequence->TimerShowDownloadTimer();
    return *FSequence;
  }
  // The reason is matched against the whole log line, so the cases below must give the exact
  // wording that follows the fixed prefix.
  bool Refused(const std::string& reason) {
    const std::string line = "Release statement is not correct: " + reason;
    return std::find(Platform.Log.begin(), Platform.Log.end(), line) != Platform.Log.end();
  }

  TLauncherSettings Settings;
  TFakeDisplay Display;
  TFakePlatform Platform;
  TReleaseStatement Statement;
  std::unique_ptr<TUpdateSequence> FSequence;
};

TEST(ReleaseRun, AcceptedStatementFetchesListedArchivesToTheirSizeAndRecordsItsSerial) {
  TReleaseRun r;
  auto& Settings = r.Settings;
  auto& Platform = r.Platform;
  auto& Display = r.Display;
  const auto Publish = [&] { r.Publish(); };
  const auto Run = [&]() -> TUpdateSequence& { return r.Run(); };
  // The language flag adds patch_english_lang.zip to the run, which the check on kLanguage below
  // relies on.
  Settings.FUpdateClientLanguage = true;
  Publish();
  // The patch tool's end is reported by hand. Only after it are the level and the serial saved and
  // the client launched.
  Run().cmdPatchTerminated();
  EXPECT_TRUE(Platform.Has("verify text release"));
  // Each archive's download is capped at the size the statement lists, here the length of the
  // served text.
  EXPECT_EQ(Platform.MaxBytes[kPatches + "patch_4.zip"], std::string("bytes of patch_4.zip").size());
  EXPECT_EQ(Platform.MaxBytes[kLanguage + "patch_english_lang.zip"], std::string("bytes of patch_english_lang.zip").size());
  EXPECT_TRUE(Platform.Has("save PatchVersion 5"));
  EXPECT_TRUE(Platform.Has("save ReleaseSerial 8"));
  EXPECT_TRUE(Display.Closed) << "launched";

  // Nothing to apply: the serial is recorded all the same, once it is new.
  for (const std::optional<std::int64_t> stored : {std::optional<std::int64_t>(), std::optional<std::int64_t>(8)}) {
    // The second run is at level 5 with no language, so nothing is due. The serial is saved only
    // when it differs from the stored one: no stored value gives one save, and a stored 8 gives
    // none.
    Platform.Events.clear();
    Settings.FClientActualPatchVersion = 5;
    Settings.FUpdateClientLanguage = false;
    Settings.FReleaseSerial = stored;
    Display.Closed = false;
    // Run takes the changed settings because it builds a fresh sequence.
    Run();
    EXPECT_EQ(Platform.Count("download"), 0);
    EXPECT_EQ(Platform.Count("save ReleaseSerial 8"), stored ? 0 : 1);
    EXPECT_TRUE(Display.Closed);
  }
}

// A refused statement: one log line saying why, the Update prompt, and nothing fetched,
// unpacked, run or recorded; Yes starts the client as it is.
TEST(ReleaseRun, RefusedStatementFetchesNothing) {
  // Each case has a name, the arrangement that spoils the statement, and the exact reason expected
  // in the log.
  struct TCase {
    const char* Name;
    std::function<void(TReleaseRun&)> Arrange;
    std::string Reason;
  };
  const TCase cases[] = {
      {"no statement", [](TReleaseRun&) {}, "it could not be fetched (none, or larger than 1 MiB)"},
      {"no signature",
       [](TReleaseRun& r) {
         r.Publish();
         r.Platform.Texts.erase(kServer + "/outgame/release.sig");
       },
       "its signature could not be fetched"},
      {"a signature by another key",
       [](TReleaseRun& r) {
         r.Publish();
         r.Platform.Texts[kServer + "/outgame/release.sig"] = "someone else's";
       },
       "its signature is not one of the launcher's keys"},
      {"malformed", [](TReleaseRun& r) { r.Publish("{\"serial\": \"eight\"}"); }, "member \"serial\" is no integer"},
      {"expired",
       [](TReleaseRun& r) {
         r.Statement.Expires = kNow;
         r.Publish();
       },
       "it expired at 2026-12-01T00:00:00Z"},
      {"an older serial",
       [](TReleaseRun& r) {
         r.Settings.FReleaseSerial = 9;
         r.Publish();
       },
       "its serial 8 is lower than 9, the last one accepted"},
      {"another level",
       [](TReleaseRun& r) {
         r.Statement.PatchVersion = 6;
         r.Publish();
       },
       "its level 6 is not the server's 5"},
      {"a numbered patch not listed",
       [](TReleaseRun& r) {
         r.Statement.Patches.erase(r.Statement.Patches.begin() + 1);
         r.Publish();
       },
       "it does not list patch_5.zip"},
      {"the language patch not listed",
       [](TReleaseRun& r) {
         r.Settings.FUpdateClientLanguage = true;
         r.Statement.Patches.pop_back();
         r.Publish();
       },
       "it does not list patch_english_lang.zip"},
  };
  // Every case starts from a fresh run, so no arrangement leaks into the next case.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReleaseRun r;
    c.Arrange(r);
    TUpdateSequence& sequence = r.Run();
    EXPECT_TRUE(r.Refused(c.Reason)) << (r.Platform.Log.empty() ? "" : r.Platform.Log.back());
    // The refusal is the only log line, so nothing before it logged a failure either.
    EXPECT_EQ(r.Platform.Log.size(), 1u);
    EXPECT_EQ(r.Display.StatusText(), texts::kUpdateFailed);
    // These prefixes cover every fetch, unpack, tool start, configuration write and launcher
    // install.
    for (const char* absent : {"download", "extract", "patchtool", "save", "clear", "install launcher"}) {
      EXPECT_EQ(r.Platform.Count(absent), 0) << absent;
    }
    // Yes on the update-failed prompt launches the client at its installed level.
    sequence.ImgYesClick();
    EXPECT_TRUE(r.Display.Closed) << "Yes starts the client as it is";
    EXPECT_EQ(r.Platform.Count("clear"), 0) << "the language flag stays for the next start";
  }
}

// An archive that is not the listed one (longer, or another hash) is a failed attempt,
// logged like a wrong signature; after five the Update prompt.
TEST(ReleaseRun, ArchiveOtherThanListedIsAFailedAttempt) {
  TReleaseRun r;
  // The body begins with the listed text but is longer, so each of the five attempts is refused
  // and patch_5.zip is never reached.
  r.Platform.Downloads[kPatches + "patch_4.zip"] = {{kGood.Reports, true, "bytes of patch_4.zip, and more"}};
  r.Publish();
  r.Run();
  EXPECT_EQ(r.Platform.Count("download " + kPatches + "patch_4.zip"), 5);
  EXPECT_EQ(std::count(r.Platform.Log.begin(), r.Platform.Log.end(), "Signature is not correct: patch_4.zip"), 5);
  // No attempt passed the check, so nothing was unpacked.
  EXPECT_EQ(r.Platform.Count("extract"), 0);
  EXPECT_EQ(r.Display.StatusText(), texts::kUpdateFailed);
}

// Offered is the version the statement lists for the launcher. Events are the launcher-related
// events expected in order. Handover tells whether the new launcher takes over instead of this
// one.
struct TLauncherCase {
  const char* Name;
  TFileVersion Offered;
  std::function<void(TReleaseRun&)> Arrange;
  std::vector<std::string> Events;  // in order, among those that start as below
  bool Handover;                    // the new launcher carries the run on
};

TEST(ReleaseRun, LauncherUpdate) {
  const std::string newBytes = "the new launcher";
  // This is where the statement's launcher name, joined to the server address, points.
  const std::string url = kServer + "/launcher/CVLauncher-0.2.0.0.exe";
  const TLauncherCase cases[] = {
      {"newer: fetched, checked, put in place and started", {{0, 2, 0, 0}}, [](TReleaseRun&) {},
       {"download " + url, "verify C:\\Launcher\\CVLauncher.exe.new", "install launcher C:\\Launcher\\CVLauncher.exe.new",
        "release run lock", "start new launcher"},
       true},
      {"not newer: nothing", {{0, 1, 0, 0}}, [](TReleaseRun&) {}, {}, false},
      {"older: never a downgrade", {{0, 0, 9, 0}}, [](TReleaseRun&) {}, {}, false},
      {"a version that did not come up before",
       {{0, 2, 0, 0}},
       [](TReleaseRun& r) { r.Settings.FBadLauncherVersion = u"0.2.0.0"; },
       {},
       false},
      {"a launcher other than listed: deleted, the run goes on",
       {{0, 2, 0, 0}},
       [&](TReleaseRun& r) { r.Platform.Downloads[url] = {{kGood.Reports, true, "a launcher of someone else's"}}; },
       {"download " + url, "delete C:\\Launcher\\CVLauncher.exe.new"},
       false},
      {"cannot be put in place: the run goes on",
       {{0, 2, 0, 0}},
       [](TReleaseRun& r) { r.Platform.InstallFails = true; },
       {"download " + url, "verify C:\\Launcher\\CVLauncher.exe.new", "install launcher C:\\Launcher\\CVLauncher.exe.new",
        "delete C:\\Launcher\\CVLauncher.exe.new"},
       false},
      {"does not come up: rolled back, remembered, the run goes on",
       {{0, 2, 0, 0}},
       [](TReleaseRun& r) { r.Platform.NewLauncherFails = true; },
       {"download " + url, "verify C:\\Launcher\\CVLauncher.exe.new", "install launcher C:\\Launcher\\CVLauncher.exe.new",
        "release run lock", "start new launcher", "restore launcher", "acquire run lock",
        "save BadLauncherVersion 0.2.0.0"},
       false},
  };
  for (const TLauncherCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TReleaseRun r;
    // The offered launcher is listed with the bytes of newBytes, so only a body equal to newBytes
    // passes the check.
    r.Statement.Launcher = TLauncherRelease{c.Offered, Listed("launcher/CVLauncher-0.2.0.0.exe", newBytes)};
    // These defaults are set before Arrange, so a case can replace the served launcher, as the
    // "other than listed" case does.
    r.Platform.Downloads[url] = {{kGood.Reports, true, newBytes}};
    r.Platform.Downloads[url + ".sig"] = {kGood};
    c.Arrange(r);
    // Publish comes after Arrange, so any statement change a case makes is included.
    r.Publish();
    r.Run();
    std::vector<std::string> seen;
    // The launcher's download and its .new file's deletion must match exactly. The other kinds of
    // event are matched by prefix below.
    const std::vector<std::string> exact = {"download " + url, "delete C:\\Launcher\\CVLauncher.exe.new"};
    for (const std::string& e : r.Platform.Events) {
      // "verify C:\\Launcher" keeps the check of the downloaded launcher and leaves out the check
      // of the release text.
      const bool starts = e.rfind("verify C:\\Launcher", 0) == 0 || e.rfind("install", 0) == 0 ||
                          e.rfind("release run", 0) == 0 || e.rfind("start new", 0) == 0 ||
                          e.rfind("restore", 0) == 0 || e.rfind("acquire", 0) == 0 || e.rfind("save Bad", 0) == 0;
      if (starts || std::find(exact.begin(), exact.end(), e) != exact.end()) seen.push_back(e);
    }
    // The lock is let go once more just before the client starts.
    if (!c.Handover && !seen.empty() && seen.back() == "release run lock") seen.pop_back();
    EXPECT_EQ(seen, c.Events);
    // The patches (and their signatures) only when this launcher goes on with the run.
    EXPECT_EQ(r.Platform.Count("download " + kPatches), c.Handover ? 0 : 4);
    EXPECT_EQ(r.Display.Closed, c.Handover);
    // The patch tool starts once when this launcher carries on, and never after a handover.
    EXPECT_EQ(r.Platform.Count("patchtool"), c.Handover ? 0 : 1);
  }
}

}  // namespace
}  // namespace cvl
