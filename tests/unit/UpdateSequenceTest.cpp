// The start-up sequence's decisions, road by road, against a scripted platform.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <utility>
#include <map>
#include <set>

#include "core/base/Exception.h"
#include "core/config/LauncherSettings.h"
#include "core/update/LauncherTexts.h"
#include "core/update/StatusDisplay.h"
#include "core/crypto/StringCipher.h"
#include "core/text/Text.h"
#include "core/update/UpdatePlatform.h"
#include "core/update/UpdateSequence.h"
#include "FakeUpdatePlatform.h"

namespace cvl {
namespace {

class UpdateSequence : public ::testing::Test {
 protected:
  // Only the connection, the base directory, the configuration path and the English client are set
  // here. Each test adds the level, flags and served files it needs.
  void SetUp() override {
    Settings.FConnectInfo.App_center_ip = u"10.0.0.5";
    Settings.FConnectInfo.App_center_port = 8080;
    Settings.FBaseDirectory = u"C:\\Game Dir\\";
    Settings.FConfigFileName = u"C:\\Launcher\\CVLauncher.cfg";
    Settings.FEnglishClient = true;
  }
  // The entries are stored encrypted with ServerKeyText, the form the sequence decrypts. The first
  // entry is a server path and the rest are archive names.
  void SetPre(std::initializer_list<const char16_t*> plain) {
    for (const char16_t* entry : plain) Settings.FInstallFiles.push_back(EncryptString(entry, ServerKeyText));
  }
  // The sequence takes its copy of the settings when first used.
  TUpdateSequence& Sequence() {
    if (!FSequence) {
      Platform.Display = &Display;
      FSequence = std::make_unique<TUpdateSequence>(Settings, Display, Platform);
    }
    return *FSequence;
  }
  const TUpdateState& State() { return Sequence().State(); }
  // The attempts are used in order, one per download of that URL.
  void Serve(const std::string& url, std::deque<TAttempt> attempts) { Platform.Downloads[url] = std::move(attempts); }

  TLauncherSettings Settings;
  TFakeDisplay Display;
  TFakePlatform Platform;

 private:
  std::unique_ptr<TUpdateSequence> FSequence;
};

const std::string kPatches = "http://10.0.0.5:8080/connector/patches/";
const std::string kLanguage = "http://10.0.0.5:8080/connector/patch/";
const std::string kPre = "http://10.0.0.5:8080/pre/";

TEST_F(UpdateSequence, PrerequisitesAllGoodEraseThePreSectionAndLaunchWithoutQuery) {
  SetPre({u"/pre/", u"webview.zip", u"vc2012.zip", u"vc2022.zip"});
  // With that platform flag set, the sequence skips webview.zip and never requests it.
  Platform.WebView2 = true;  // entry 1 is not even needed then
  Serve(kPre + "vc2012.zip", {kGood});
  Serve(kPre + "vc2022.zip", {kGood});
  Sequence().TimerShowDownloadTimer();

  // The first entry "/pre/", joined to the server address, becomes the folder the prerequisites
  // are fetched from.
  EXPECT_EQ(U8(State().FBaseRemote), kPre);
  EXPECT_FALSE(Platform.Has("download " + kPre + "webview.zip"));
  // The installer is the archive's name with .exe in place of .zip, run from the base directory
  // with /silent /install.
  EXPECT_TRUE(Platform.Has("runwait \"C:\\Game Dir\\vc2012.exe\" /silent /install"));
  EXPECT_TRUE(Platform.Has("runwait \"C:\\Game Dir\\vc2022.exe\" /silent /install"));
  EXPECT_TRUE(Platform.Has("delete C:\\Game Dir\\vc2012.zip"));
  // The [Pre] section is erased only because every prerequisite succeeded. The failing case below
  // keeps it.
  EXPECT_TRUE(Platform.Has("erase Pre"));
  EXPECT_FALSE(Platform.Has("query"));
  EXPECT_TRUE(Display.Closed);
  // The client launcher starts through the LEProc copy in a fresh temporary folder.
  EXPECT_TRUE(Platform.Has("run \"C:\\Temp\\{GUID-1}\\LEProc.exe\" \"C:\\Game Dir\\Proc.exe\""));
  const std::vector<std::string> stages = {"Downloading Visual Studio Code 2012...", "Decompressing Visual Studio Code 2012...",
                                           "Installing Visual Studio Code 2012..."};
  for (const auto& stage : stages) {
    EXPECT_NE(std::find(Display.Texts.begin(), Display.Texts.end(), stage), Display.Texts.end()) << stage;
  }
}

TEST_F(UpdateSequence, FailedPrerequisiteStillFetchesTheOthersThenPromptsAndYesRunsTheUpdate) {
  SetPre({u"/pre/", u"webview.zip", u"vc2012.zip", u"vc2022.zip"});
  Serve(kPre + "vc2012.zip", {kGood});
  Serve(kPre + "vc2022.zip", {kGood});
  Sequence().TimerShowDownloadTimer();

  // webview.zip is not served, so all five attempts fail and each logs status 0. The two other
  // prerequisites are still fetched and installed.
  EXPECT_EQ(Platform.Count("download " + kPre + "webview.zip"), 5);
  EXPECT_EQ(Platform.Log, std::vector<std::string>(5, "DownloadStatus is not correct: 0"));
  EXPECT_EQ(Platform.Count("runwait"), 2);
  EXPECT_FALSE(Platform.Has("erase Pre"));
  EXPECT_TRUE(Display.PromptShown);
  EXPECT_EQ(Display.StatusText(), texts::kPrerequisitesFailed);

  // The server is made unreachable before Yes, so the update that Yes starts ends at its first
  // query with the fatal message.
  Platform.ServerDown = true;
  Sequence().ImgYesClick();
  EXPECT_TRUE(Platform.Has("query"));
  EXPECT_EQ(Display.Fatal, "Server not available! Closing the launcher...");
  EXPECT_FALSE(Display.PromptShown) << "the prompt gives way while the update runs";
}

TEST_F(UpdateSequence, PreSectionWithOneEntryFailsOnTheFirstMissingEntry) {
  SetPre({u"/pre/"});
  // There is only the path entry, so reading the first archive name throws, but the fetch folder
  // is already set.
  EXPECT_THROW(Sequence().TimerShowDownloadTimer(), Exception);
  EXPECT_EQ(U8(State().FBaseRemote), kPre);
}

TEST_F(UpdateSequence, UndecryptablePreEntryEscapes) {
  // This raw text was never produced by EncryptString. Its decrypt error is not caught by the
  // sequence and reaches the caller.
  Settings.FInstallFiles.push_back(u"QUJ");
  EXPECT_THROW(Sequence().TimerShowDownloadTimer(), EDecryptError);
}

TEST_F(UpdateSequence, FirstTickPutsRightAnInterruptedUnpackBeforeAnythingElse) {
  Platform.ServerLevel = 4;
  Settings.FClientActualPatchVersion = 3;
  Serve(kPatches + "patch_4.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  // The base directory is put right exactly once, before patch_4.zip is fetched and unpacked.
  const std::vector<std::pair<std::string, std::size_t>> once = {{"C:\\Game Dir\\", 0}};
  EXPECT_EQ(Platform.Recovered, once);
  EXPECT_TRUE(Platform.Has("extract C:\\Game Dir\\patch_4.zip -> C:\\Game Dir\\"));

  // Without a base directory there is no client folder to put right.
  TLauncherSettings state;
  // Without a base directory, and with FInstallClient set so no server is involved, recovery is
  // never called.
  state.FInstallClient = true;
  TFakeDisplay display;
  TFakePlatform platform;
  TUpdateSequence sequence(state, display, platform);
  sequence.TimerShowDownloadTimer();
  EXPECT_TRUE(platform.Recovered.empty());
}

TEST_F(UpdateSequence, InstallClientLaunchesDirectlyWithoutServerContact) {
  Settings.FInstallClient = true;
  Sequence().TimerShowDownloadTimer();
  EXPECT_FALSE(Platform.Has("query"));
  EXPECT_EQ(Platform.Count("download"), 0);
  // With FInstallClient, the client is started with /EMUL and no request or download happens
  // first.
  EXPECT_TRUE(Platform.Has("run \"C:\\Game Dir\\Proc.exe\" /EMUL"));
  // The locale emulator's files are written either way, and Proc.exe once.
  EXPECT_TRUE(Platform.Has("write LEProcEXE C:\\Temp\\{GUID-1}\\LEProc.exe"));
  EXPECT_TRUE(Platform.Has("write CVLauncherEXE C:\\Game Dir\\Proc.exe"));
  EXPECT_TRUE(Platform.Has("write CVLauncherCONFIG C:\\Game Dir\\Proc.exe.le.config"));
  // The temporary folder is named from the platform's next GUID, here the first one.
  EXPECT_EQ(U8(State().FTempPath), "C:\\Temp\\{GUID-1}\\");
  EXPECT_TRUE(Display.Closed);
}

TEST_F(UpdateSequence, SecondLaunchKeepsProcExeAndMakesANewTemporaryFolder) {
  // Two launches on one sequence: Proc.exe exists after the first, so it is written once. The
  // config and a new temporary folder, numbered by the next GUID, come every time.
  Sequence().LaunchClient();
  Display.Closed = false;  // as in a second start of the program
  Sequence().LaunchClient();
  EXPECT_EQ(Platform.Count("write CVLauncherEXE"), 1);
  EXPECT_EQ(Platform.Count("write CVLauncherCONFIG"), 2);
  EXPECT_TRUE(Platform.Has("mkdir C:\\Temp\\{GUID-1}\\"));
  EXPECT_TRUE(Platform.Has("mkdir C:\\Temp\\{GUID-2}\\"));
}

struct TPatchRoad {
  const char* Name;
  std::int32_t Installed;
  std::int32_t Server;
  bool Language;
  // These are the names after the last slash of each download, in the order fetched.
  std::vector<std::string> Fetched;  // file names, in order
  bool ToolRuns;
  std::vector<std::string> Writes;   // configuration edits at the tool's end
};

TEST_F(UpdateSequence, PatchRoads) {
  // An installed level above the server's fetches no numbered patch, but still saves the server's
  // level 5. Equal levels save no level at all.
  const TPatchRoad roads[] = {
      {"3 to 5 with language", 3, 5, true, {"patch_4.zip", "patch_5.zip", "patch_english_lang.zip"}, true,
       {"clear UpdateClientLanguage", "save PatchVersion 5"}},
      {"3 to 5 without language", 3, 5, false, {"patch_4.zip", "patch_5.zip"}, true, {"save PatchVersion 5"}},
      {"5 and 5, no language", 5, 5, false, {}, false, {}},
      {"5 and 5 with language", 5, 5, true, {"patch_english_lang.zip"}, true, {"clear UpdateClientLanguage"}},
      {"7 and 5 with language", 7, 5, true, {"patch_english_lang.zip"}, true,
       {"clear UpdateClientLanguage", "save PatchVersion 5"}},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.Name);
    TLauncherSettings state;
    state.FConnectInfo = Settings.FConnectInfo;
    state.FBaseDirectory = Settings.FBaseDirectory;
    state.FEnglishClient = true;
    state.FClientActualPatchVersion = road.Installed;
    state.FUpdateClientLanguage = road.Language;
    TFakeDisplay display;
    TFakePlatform platform;
    platform.ServerLevel = road.Server;
    // Patches 1 to 9 are all served, so only the sequence's choice limits what is fetched.
    for (int n = 1; n <= 9; ++n) platform.Downloads[kPatches + "patch_" + std::to_string(n) + ".zip"] = {kGood};
    platform.Downloads[kLanguage + "patch_english_lang.zip"] = {kGood};
    TUpdateSequence sequence(state, display, platform);
    sequence.TimerShowDownloadTimer();

    std::vector<std::string> fetched;
    for (const auto& e : platform.Events) {
      // The file name is the part after the last '/' of the download event.
      if (e.rfind("download ", 0) == 0) fetched.push_back(e.substr(e.find_last_of('/') + 1));
    }
    EXPECT_EQ(fetched, road.Fetched);
    EXPECT_EQ(platform.Count("patchtool"), road.ToolRuns ? 1 : 0);
    // While the tool runs, the sequence waits and the window stays open until cmdPatchTerminated
    // reports the end.
    if (road.ToolRuns) {
      EXPECT_EQ(display.StatusText(), texts::kApplyingPatches);
      EXPECT_TRUE(platform.Has("patchtool C:\\Game Dir\\patchtool.exe | patchtool.exe | C:\\Game Dir\\"));
      EXPECT_EQ(platform.Log.back(), "Apply patch (directory, cmdline): C:\\Game Dir\\ patchtool.exe");
      EXPECT_FALSE(display.Closed);
      // At the tool's end, the tool and its library are deleted, "The client is up to date" is
      // shown, and the configuration is written.
      sequence.cmdPatchTerminated();
      EXPECT_TRUE(platform.Has("delete C:\\Game Dir\\patchtool.exe"));
      EXPECT_TRUE(platform.Has("delete C:\\Game Dir\\PackingLibraryWrapper-Win32-Release.dll"));
      EXPECT_NE(std::find(display.Texts.begin(), display.Texts.end(), "The client is up to date"), display.Texts.end());
    }
    std::vector<std::string> writes;
    for (const auto& e : platform.Events) {
      // Clearing the language flag comes before saving the level, in the order the roads list
      // them.
      if (e.rfind("save", 0) == 0 || e.rfind("clear", 0) == 0) writes.push_back(e);
    }
    EXPECT_EQ(writes, road.Writes);
    EXPECT_TRUE(display.Closed) << "the client launcher is started in the end";
  }
}

TEST_F(UpdateSequence, FailingPatchPromptsAndKeepsTheLevel) {
  Settings.FClientActualPatchVersion = 3;
  Platform.ServerLevel = 5;
  Serve(kPatches + "patch_4.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  // FNewPatchVersion stops at 4, the last level that was fetched, because patch_5.zip is not
  // served and fails all five attempts.
  EXPECT_EQ(State().FNewPatchVersion, 4);
  EXPECT_EQ(Platform.Count("download " + kPatches + "patch_5.zip"), 5);
  EXPECT_EQ(Display.StatusText(), texts::kUpdateFailed);
  EXPECT_EQ(Platform.Count("patchtool"), 0);

  Sequence().ImgYesClick();
  // After a failed update, Yes saves nothing and starts the client at level 3.
  EXPECT_EQ(Platform.Count("save"), 0);
  EXPECT_TRUE(Display.Closed);
}

TEST_F(UpdateSequence, YesOnAnyOtherTextDoesNothingAndNoCloses) {
  // The status text is not one of the prompts, so Yes records no event and leaves the window open.
  // No still closes it.
  Sequence().ImgYesClick();
  EXPECT_TRUE(Platform.Events.empty());
  EXPECT_FALSE(Display.Closed);
  Sequence().ImgNoClick();
  EXPECT_TRUE(Display.Closed);
}

TEST_F(UpdateSequence, ServerDownShowsTheFatalMessageAndChangesNothing) {
  Platform.ServerDown = true;
  Sequence().TimerShowDownloadTimer();
  EXPECT_EQ(Display.Fatal, "Server not available! Closing the launcher...");
  // The only event is the failed query; nothing is downloaded or written.
  EXPECT_EQ(Platform.Events, std::vector<std::string>{"query"});
}

TEST_F(UpdateSequence, PatchListForms) {
  struct TCase {
    const char16_t* List;
    bool Throws;
    std::int32_t NewLevel;
  };
  // Installed and server levels are both 5. An empty or non-JSON list means no numbered patches
  // and the run ends in the launch. JSON without "download_path" throws.
  const TCase cases[] = {
      {u"", false, 5},                          // no JSON: nothing numbered, the server's level
      {u"not json", false, 5},
      {u"{\"other\":1}", true, 0},              // "download_path" missing
      {u"{\"download_path\":\"/p/\"}", false, 5},
  };
  for (const auto& c : cases) {
    TLauncherSettings state;
    state.FConnectInfo = Settings.FConnectInfo;
    state.FClientActualPatchVersion = 5;
    TFakeDisplay display;
    TFakePlatform platform;
    platform.PatchList = c.List;
    platform.ServerLevel = 5;
    TUpdateSequence sequence(state, display, platform);
    if (c.Throws) {
      EXPECT_THROW(sequence.TimerShowDownloadTimer(), Exception) << U8(c.List);
    } else {
      sequence.TimerShowDownloadTimer();
      EXPECT_EQ(sequence.State().FNewPatchVersion, c.NewLevel) << U8(c.List);
      EXPECT_TRUE(display.Closed) << U8(c.List);
    }
  }
}

TEST_F(UpdateSequence, KeepUpdateFilesLeavesTheToolInPlace) {
  // With FKeepUpdateFiles, the tool is not deleted when it ends.
  Settings.FKeepUpdateFiles = true;
  Settings.FUpdateClientLanguage = true;
  Serve(kLanguage + "patch_english_lang.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  Sequence().cmdPatchTerminated();
  EXPECT_EQ(Platform.Count("delete C:\\Game Dir\\patchtool.exe"), 0);
}

TEST_F(UpdateSequence, KoreanLanguagePatchWhenLanguageIsZero) {
  // When the client is not English, the Korean language archive is requested.
  Settings.FEnglishClient = false;
  Settings.FUpdateClientLanguage = true;
  Serve(kLanguage + "patch_korean_lang.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  EXPECT_TRUE(Platform.Has("download " + kLanguage + "patch_korean_lang.zip"));
}

TEST_F(UpdateSequence, PatchToolThatCannotStartEndsInTheUpdatePrompt) {
  Settings.FUpdateClientLanguage = true;
  // A tool that cannot be started ends in the update prompt, not in an error box.
  Platform.PatchToolFails = true;
  Serve(kLanguage + "patch_english_lang.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  EXPECT_EQ(Display.StatusText(), texts::kUpdateFailed);
  EXPECT_TRUE(Display.PromptShown);
}

TEST_F(UpdateSequence, FetchRetriesLogsAndUnpacksOnce) {
  const std::string url = "http://h/f/a.zip";
  // This attempt reports an end but gives no file, which fails without a log line. Only the
  // unreachable attempt logs status 0.
  const TAttempt noFile{{TDownloadStatus::dsEnddownloaddata}, false};
  Serve(url, {kUnreachable, noFile, kGood});
  EXPECT_TRUE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", true, false));
  EXPECT_EQ(Platform.Count("download"), 3);
  EXPECT_EQ(Platform.Log, std::vector<std::string>{"DownloadStatus is not correct: 0"}) << "no log line for a missing file";
  EXPECT_EQ(Platform.Count("extract"), 1);
  // After the third, good attempt the archive is unpacked once and then removed.
  EXPECT_FALSE(Platform.FileExists(u"C:\\Game Dir\\a.zip"));
  EXPECT_EQ(Platform.Count("discard"), 0) << "a failed attempt's part is there for the next one";
}

TEST_F(UpdateSequence, FetchThatGivesUpDropsWhatTheAttemptsKept) {
  const std::string url = "http://h/f/a.zip";
  // This attempt begins and is cut off without an end. Every one of the five attempts fails, and
  // what they kept is discarded once, after the last.
  const TAttempt cut{{TDownloadStatus::dsBegindownloaddata, TDownloadStatus::dsDownloadingdata}, false};
  Serve(url, {cut});
  EXPECT_FALSE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", true, false));
  EXPECT_EQ(Platform.Count("download"), 5);
  ASSERT_FALSE(Platform.Events.empty());
  EXPECT_EQ(Platform.Events.back(), "discard C:\\Game Dir\\a.zip") << "after the last attempt, once";
  EXPECT_EQ(Platform.Count("discard"), 1);

  // With signatures, what a cut signature download kept goes too.
  Platform.Events.clear();
  // The platform counts already seen were cleared. With signatures, the .sig part is discarded
  // too, making two discards.
  Platform.Signed = true;
  EXPECT_FALSE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", true, false));
  EXPECT_EQ(Platform.Count("discard"), 2);
  EXPECT_TRUE(Platform.Has("discard C:\\Game Dir\\a.zip.sig"));
}

TEST_F(UpdateSequence, EachAttemptIsJudgedByItsOwnReports) {
  Serve("http://h/f/a.zip", {kGood});
  ASSERT_TRUE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", false, false));
  // The next download reports nothing, though a file of its name happens to exist.
  Platform.Files.insert("C:\\Game Dir\\b.zip");
  // b.zip is never served. A file of that name that is already there must not count as fetched, so
  // no installer follows.
  EXPECT_FALSE(Sequence().FetchFile(u"http://h/f/", u"b.zip", u"B", false, true));
  EXPECT_EQ(Platform.Count("runwait"), 0) << "no installer after a failed fetch";
}

// An unpack that failed (undone whole) is a failed attempt, not an error box: the next
// attempt unpacks the same archive again, without fetching it anew; after the last one
// the archive goes and the fetch has failed.
TEST_F(UpdateSequence, FailedUnpackIsAFailedAttemptThatUnpacksAgain) {
  Serve("http://h/f/a.zip", {kGood});
  // The first two unpacks fail and the third succeeds. The archive is not downloaded again,
  // because each retry unpacks the copy already there.
  Platform.ExtractFails = 2;
  EXPECT_TRUE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", true, false));
  EXPECT_EQ(Platform.Count("download"), 1);
  EXPECT_EQ(Platform.Count("extract"), 3);
  EXPECT_EQ(Platform.Log, std::vector<std::string>(2, "Cannot unpack C:\\Game Dir\\a.zip: a file is in use"));
  EXPECT_FALSE(Platform.FileExists(u"C:\\Game Dir\\a.zip"));

  Platform.Events.clear();
  Platform.Log.clear();
  // All five unpacks fail, so the fetch fails. The one download stays the only one, and the
  // archive is removed.
  Platform.ExtractFails = 5;
  EXPECT_FALSE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", true, false));
  EXPECT_EQ(Platform.Count("download"), 1);
  EXPECT_EQ(Platform.Count("extract"), 5);
  EXPECT_EQ(Platform.Log.size(), 5u);
  EXPECT_FALSE(Platform.FileExists(u"C:\\Game Dir\\a.zip")) << "nothing of a fetch that failed stays";
}

// One run of its own: settings, window and platform, for tables of cases.
struct TRun {
  // The settings are copied in and the sequence is built on first use, as in the fixture.
  explicit TRun(TLauncherSettings settings) : Settings(std::move(settings)) {}
  TUpdateSequence& Sequence() {
    if (!FSequence) {
      Platform.Display = &Display;
      FSequence = std::make_unique<TUpdateSequence>(Settings, Display, Platform);
    }
    return *FSequence;
  }
  TLauncherSettings Settings;
  TFakeDisplay Display;
  TFakePlatform Platform;

 private:
  std::unique_ptr<TUpdateSequence> FSequence;
};

// Every write or start that fails ends in the road's own prompt, with a log line saying
// why, never in an error box; nothing after it happens, and nothing is recorded as done
// that was not.
TEST_F(UpdateSequence, FailuresEndInTheRoadsPromptWithTheReasonLogged) {
  // Every prerequisite here would succeed, so only the failure each case injects decides the
  // outcome.
  const auto prerequisites = [](TRun& r) {
    for (const char16_t* entry : {u"/pre/", u"webview.zip", u"vc2012.zip", u"vc2022.zip"}) {
      r.Settings.FInstallFiles.push_back(EncryptString(entry, ServerKeyText));
    }
    r.Platform.WebView2 = true;
    r.Platform.Downloads[kPre + "vc2012.zip"] = {kGood};
    r.Platform.Downloads[kPre + "vc2022.zip"] = {kGood};
  };
  // The run goes from 3 to 4, then reports the tool's end. When the tool did not start, the report
  // carries the start error text.
  const auto patchFourToolEnded = [](TRun& r, bool started) {
    r.Settings.FClientActualPatchVersion = 3;
    r.Platform.ServerLevel = 4;
    r.Platform.Downloads[kPatches + "patch_4.zip"] = {kGood};
    r.Sequence().TimerShowDownloadTimer();
    r.Sequence().cmdPatchTerminated(started, started ? u"" : u"Error creating Process: patchtool.exe - (blocked)");
  };
  struct TCase {
    const char* Name;
    std::function<void(TRun&)> Act;
    const char16_t* Prompt;
    std::string Log;  // the last log line starts so
    std::vector<std::string> Absent;  // events (by their start) that must not happen
  };
  // Each case names its action, the prompt it must end in, the start of its last log line, and the
  // event prefixes that must not occur.
  const TCase cases[] = {
      {"an installer that cannot be started",
       [&](TRun& r) {
         prerequisites(r);
         r.Platform.InstallerFails = true;
         r.Sequence().TimerShowDownloadTimer();
       },
       texts::kPrerequisitesFailed, "The installer could not be started: The operation was canceled", {"erase Pre", "run "}},
      {"[Pre] that cannot be erased",
       [&](TRun& r) {
         prerequisites(r);
         r.Platform.ConfigWriteFails = true;
         r.Sequence().TimerShowDownloadTimer();
       },
       texts::kPrerequisitesFailed, "The configuration could not be written: Unable to write to", {"run "}},
      {"a level that cannot be saved",
       [&](TRun& r) {
         r.Platform.ConfigWriteFails = true;
         patchFourToolEnded(r, true);
       },
       texts::kUpdateFailed, "The configuration could not be written: Unable to write to", {"run ", "write LEProcEXE"}},
      {"a patch tool that never started",
       [&](TRun& r) { patchFourToolEnded(r, false); },
       texts::kUpdateFailed, "The patch tool could not be started: Error creating Process",
       {"save PatchVersion", "clear", "run ", "write LEProcEXE"}},
      {"a client launcher that cannot be started",
       [](TRun& r) {
         r.Settings.FInstallClient = true;
         r.Platform.ClientStartFails = true;
         r.Sequence().TimerShowDownloadTimer();
       },
       texts::kUpdateFailed, "The client launcher could not be started: Access is denied", {}},
      {"a file of the launch that cannot be written",
       [](TRun& r) {
         r.Settings.FInstallClient = true;
         r.Platform.Unwritable.insert("C:\\Temp\\{GUID-1}\\LEProc.exe");
         r.Sequence().TimerShowDownloadTimer();
       },
       texts::kUpdateFailed, "The files of the launch could not be written: Cannot create file", {"run ", "release"}},
      {"a program that may not write where it must",
       [](TRun& r) {
         // A known write problem ends the run in the prompt before any request, download or write.
         r.Settings.FWriteProblem = u"C:\\Game Dir\\: Access is denied.";
         r.Sequence().TimerShowDownloadTimer();
       },
       texts::kUpdateFailed, "The launcher cannot write where it must: C:\\Game Dir\\: Access is denied.",
       {"query", "download", "extract", "write", "run "}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case copies the fixture's Settings into its own run.
    TRun run(Settings);
    c.Act(run);
    EXPECT_TRUE(run.Display.PromptShown);
    EXPECT_EQ(run.Display.StatusText(), c.Prompt);
    EXPECT_FALSE(run.Display.Closed);
    ASSERT_FALSE(run.Platform.Log.empty());
    // rfind at position 0 checks that the last log line starts with the expected text.
    EXPECT_EQ(run.Platform.Log.back().rfind(c.Log, 0), 0u) << run.Platform.Log.back();
    for (const std::string& absent : c.Absent) EXPECT_EQ(run.Platform.Count(absent), 0) << absent;
  }
}

TEST_F(UpdateSequence, PatchToolThatNeverStartedLeavesNoToolFilesAndTheLevel) {
  Settings.FClientActualPatchVersion = 3;
  Platform.ServerLevel = 4;
  Serve(kPatches + "patch_4.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  Sequence().cmdPatchTerminated(false, u"Error creating Process: patchtool.exe - (blocked)");
  EXPECT_TRUE(Platform.Has("delete C:\\Game Dir\\patchtool.exe"));
  EXPECT_TRUE(Platform.Has("delete C:\\Game Dir\\PackingLibraryWrapper-Win32-Release.dll"));
  EXPECT_EQ(Platform.Count("save"), 0);
  // Yes then starts the client as it is.
  Sequence().ImgYesClick();
  EXPECT_TRUE(Platform.Has("run \"C:\\Temp\\{GUID-1}\\LEProc.exe\" \"C:\\Game Dir\\Proc.exe\""));
  EXPECT_TRUE(Display.Closed);
}

// Where nothing may be written, Yes still starts a client launcher that is there: its
// profile cannot be rewritten, which is logged, and the launcher starts as it is.
TEST_F(UpdateSequence, ClientLauncherThatIsThereStartsWithTheProfileItHas) {
  Settings.FWriteProblem = u"C:\\Game Dir\\: Access is denied.";
  // Proc.exe and its config exist but cannot be written, so Yes must start the launcher that is
  // there.
  Platform.Files.insert("C:\\Game Dir\\Proc.exe");
  Platform.Unwritable = {"C:\\Game Dir\\Proc.exe", "C:\\Game Dir\\Proc.exe.le.config"};
  Sequence().TimerShowDownloadTimer();
  // Because of the write problem, the base directory is not put right.
  EXPECT_TRUE(Platform.Recovered.empty()) << "nothing is put right where nothing may be written";
  Sequence().ImgYesClick();
  EXPECT_EQ(Platform.Log.back().rfind("The client launcher starts with its profile as it was: Cannot create file", 0), 0u);
  // Proc.exe is not rewritten; the rewrite's failure is logged and the run lock is still released
  // before the launch.
  EXPECT_EQ(Platform.Count("write CVLauncherEXE"), 0);
  EXPECT_TRUE(Platform.Has("release run lock"));
  EXPECT_TRUE(Platform.Has("run \"C:\\Temp\\{GUID-1}\\LEProc.exe\" \"C:\\Game Dir\\Proc.exe\""));
  EXPECT_TRUE(Display.Closed);
}

// A close at any step ends the run right there: after the step that saw it, nothing of
// the update happens any more (no request, unpacking, installer, tool, launch or write).
TEST_F(UpdateSequence, CloseAtEachStepStopsEverythingAfterIt) {
  struct TCase {
    // CloseOn is the start of the event at which the platform closes the window. Prerequisites
    // adds the [Pre] entries for the first two cases.
    const char* CloseOn;
    bool Prerequisites;
  };
  const TCase cases[] = {
      {"download http://10.0.0.5:8080/pre/vc2012.zip", true},
      {"runwait \"C:\\Game Dir\\vc2012.exe\"", true},
      {"query", false},
      {"download http://10.0.0.5:8080/connector/patches/patch_4.zip", false},
      {"extract C:\\Game Dir\\patch_4.zip", false},
      {"download http://10.0.0.5:8080/connector/patch/patch_english_lang.zip", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CloseOn);
    TLauncherSettings settings = Settings;
    settings.FClientActualPatchVersion = 3;
    settings.FUpdateClientLanguage = true;
    if (c.Prerequisites) {
      for (const char16_t* entry : {u"/pre/", u"webview.zip", u"vc2012.zip", u"vc2022.zip"}) {
        settings.FInstallFiles.push_back(EncryptString(entry, ServerKeyText));
      }
    }
    TFakeDisplay display;
    TFakePlatform platform;
    platform.Display = &display;
    platform.CloseOn = c.CloseOn;
    platform.WebView2 = true;
    platform.ServerLevel = 5;
    // Every file of the run is served, so only the close stops it.
    for (const char* file : {"pre/vc2012.zip", "pre/vc2022.zip", "connector/patches/patch_4.zip",
                             "connector/patches/patch_5.zip", "connector/patch/patch_english_lang.zip"}) {
      platform.Downloads["http://10.0.0.5:8080/" + std::string(file)] = {kGood};
    }
    TUpdateSequence sequence(settings, display, platform);
    sequence.TimerShowDownloadTimer();

    // This finds the first event starting with CloseOn, which is where the close happened.
    const auto at = std::find_if(platform.Events.begin(), platform.Events.end(),
                                 [&](const std::string& e) { return e.rfind(c.CloseOn, 0) == 0; });
    ASSERT_NE(at, platform.Events.end());
    // Only clean-up may follow: the archive of a cancelled unpack is removed.
    std::vector<std::string> after;
    // Deletions are the only events allowed after the close, such as removing the archive of an
    // unpack that was stopped.
    for (auto e = at + 1; e != platform.Events.end(); ++e) {
      if (e->rfind("delete ", 0) != 0) after.push_back(*e);
    }
    EXPECT_EQ(after, std::vector<std::string>{});
    EXPECT_TRUE(display.Fatal.empty());
    EXPECT_FALSE(display.PromptShown);

    // Whatever arrives afterwards from the window or the runner starts nothing.
    const std::size_t events = platform.Events.size();
    sequence.TimerShowDownloadTimer();
    sequence.ImgYesClick();
    sequence.cmdPatchTerminated();
    EXPECT_EQ(platform.Events.size(), events);
  }
}

TEST_F(UpdateSequence, CloseWhileThePatchToolRunsWritesNothingAndLaunchesNothing) {
  Settings.FUpdateClientLanguage = true;
  Serve(kLanguage + "patch_english_lang.zip", {kGood});
  Sequence().TimerShowDownloadTimer();
  ASSERT_EQ(Platform.Count("patchtool"), 1);
  // The window closes while the tool is running. The tool's end that follows must not save, clear
  // or launch anything.
  Display.Close();
  Sequence().cmdPatchTerminated();
  EXPECT_EQ(Platform.Count("clear"), 0);
  EXPECT_EQ(Platform.Count("save"), 0);
  EXPECT_EQ(Platform.Count("run "), 0);
}

TEST_F(UpdateSequence, NoOnThePromptClosesAndYesAfterwardsDoesNothing) {
  Settings.FClientActualPatchVersion = 3;
  Platform.ServerLevel = 4;
  Sequence().TimerShowDownloadTimer();  // patch_4 is not served: the update prompt
  ASSERT_EQ(Display.StatusText(), texts::kUpdateFailed);
  const std::size_t events = Platform.Events.size();
  // No closes the window, and the Yes that follows adds no event.
  Sequence().ImgNoClick();
  Sequence().ImgYesClick();
  EXPECT_TRUE(Display.Closed);
  EXPECT_EQ(Platform.Events.size(), events);
}

TEST_F(UpdateSequence, AnEventInsideANestedPumpStartsNoSecondRun) {
  Serve(kPatches + "patch_1.zip", {kGood});
  Platform.ServerLevel = 1;
  // The tick and Yes arrive while the download is under way. The expected single query and single
  // download show they start no second run.
  Platform.OnDownload = [this] {
    // A tick and a click delivered while the download lets messages run.
    Sequence().TimerShowDownloadTimer();
    Sequence().ImgYesClick();
  };
  Sequence().TimerShowDownloadTimer();
  EXPECT_EQ(Platform.Count("query"), 1);
  EXPECT_EQ(Platform.Count("download"), 1);
}

// With update keys built in, every fetched file is checked against the signature beside
// it before it is unpacked or run; a missing or wrong one makes the attempt a failed one.
TEST_F(UpdateSequence, SignedFetchesCheckEveryFileBeforeUsingIt) {
  struct TCase {
    const char* What;
    bool SignatureServed;
    bool SignatureGood;
    bool Fetched;
  };
  // Each case states whether a .sig is served, whether it matches, and whether the fetch is
  // expected to succeed.
  const TCase cases[] = {
      {"good signature", true, true, true},
      {"missing signature", false, true, false},
      {"wrong signature", true, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFakeDisplay display;
    TFakePlatform platform;
    platform.Signed = true;
    platform.Downloads["http://h/f/setup.zip"] = {kGood};
    if (c.SignatureServed) platform.Downloads["http://h/f/setup.zip.sig"] = {kGood};
    // Listing the archive's path here makes the check of its signature fail.
    if (!c.SignatureGood) platform.BadSignatures.insert("C:\\Game Dir\\setup.zip");
    TUpdateSequence sequence(Settings, display, platform);
    EXPECT_EQ(sequence.FetchFile(u"http://h/f/", u"setup.zip", u"Setup", true, true), c.Fetched);
    EXPECT_EQ(platform.Count("extract"), c.Fetched ? 1 : 0);
    EXPECT_EQ(platform.Count("runwait"), c.Fetched ? 1 : 0) << "no installer from an unsigned archive";
    // After a good check the .sig is fetched once. A failing check repeats it on all five
    // attempts.
    EXPECT_EQ(platform.Count("download http://h/f/setup.zip.sig"), c.Fetched ? 1 : 5);
    EXPECT_EQ(platform.Log, c.Fetched ? std::vector<std::string>{}
                                      : std::vector<std::string>(5, "Signature is not correct: setup.zip"));
    // In every case the .sig and the archive are gone afterwards, whether the fetch was unpacked
    // or failed.
    EXPECT_FALSE(platform.FileExists(u"C:\\Game Dir\\setup.zip.sig")) << "the signature file never stays";
    EXPECT_FALSE(platform.FileExists(u"C:\\Game Dir\\setup.zip"));
  }
  // Built without keys: the same requests as ever, no signature asked for.
  Serve("http://h/f/a.zip", {kGood});
  EXPECT_TRUE(Sequence().FetchFile(u"http://h/f/", u"a.zip", u"A", true, false));
  EXPECT_EQ(Platform.Count("download http://h/f/a.zip.sig"), 0);
  EXPECT_EQ(Platform.Count("verify"), 0);
}

TEST(UpdateSequenceText, ProgressPercentages) {
  // The percentage is rounded to the nearest whole number, with halves going to the even one, as
  // 12.5 gives 12 and 37.5 gives 38. Progress above the total shows 100%. Two values at the
  // largest int give 100% without overflow. A total of 0 shows the text alone.
  const std::tuple<std::int32_t, std::int32_t, const char*> cases[] = {
      {5, 4, "Downloading Patch 3... 100%"},       {1, 8, "Downloading Patch 3... 12%"},
      {3, 8, "Downloading Patch 3... 38%"},        {0, 8, "Downloading Patch 3... 0%"},
      {42, 100, "Downloading Patch 3... 42%"},     {2147483647, 2147483647, "Downloading Patch 3... 100%"},
      {1073741823, 2147483647, "Downloading Patch 3... 50%"}, {7, 0, "Downloading Patch 3..."},
  };
  for (const auto& [progress, total, expected] : cases) {
    EXPECT_EQ(U8(TUpdateSequence::ProgressText(u"Downloading Patch 3...", progress, total)), expected);
  }
}

TEST(UpdateSequenceText, InstallerCommandLine) {
  // Only the last extension is replaced, so "vc.redist.zip" becomes "vc.redist.exe". A name
  // without an extension gets .exe appended, and an empty base leaves the bare quoted name.
  EXPECT_EQ(U8(TUpdateSequence::InstallerCommandLine(u"C:\\My Game\\", u"vc.redist.zip")),
            "\"C:\\My Game\\vc.redist.exe\" /silent /install");
  EXPECT_EQ(U8(TUpdateSequence::InstallerCommandLine(u"", u"setup")), "\"setup.exe\" /silent /install");
}

}  // namespace
}  // namespace cvl
