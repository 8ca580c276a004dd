// The steps of a launcher with update keys that take files from the content store:
// numbered patches through the delta archives the statement lists, the files a delta
// cannot build fetched whole, and the repair switch's check of the client folder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "FakeUpdatePlatform.h"
#include "core/config/LauncherSettings.h"
#include "core/crypto/Sha256Text.h"
#include "core/archive/UnpackStaging.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaApply.h"
#include "core/release/LevelManifest.h"
#include "core/release/ReleaseStatement.h"
#include "core/update/UpdateSequence.h"

namespace cvl {
namespace {

// kServer matches App_center_ip and App_center_port as TDeltaRun sets them; every URL the fake
// serves starts with it.
const std::string kServer = "http://10.0.0.5:8080";
const std::string kPatches = kServer + "/connector/patches/";
// The local objects folder under the base directory, as UTF-8 text; after a failed run or repair,
// no recorded file may start with it.
const std::string kObjects = U8(JoinPath(u"C:\\Game Dir\\", kStoreObjectsFolder));
const std::string kManifestUrl = kServer + "/store/level_5.manifest";
// The fake platform's fixed clock; the statement's Issued and Expires are set around it so that
// the statement is current.
const std::int64_t kNow = 1796083200;  // 2026-12-01T00:00:00Z

// A listing entry whose size and digest both come from bytes, so serving exactly those bytes
// passes the check and any other bytes fail it.
TListedFile ListedBytes(const std::string& name, const std::string& bytes) {
  return {name, bytes.size(), Sha256Of(bytes)};
}
// Each manifest file's content is "the bytes of " + path, the same text ServeObjects serves by
// default, so objects match their digests unless other bytes are given.
TManifestFile File(const std::string& path) {
  const std::string bytes = "the bytes of " + path;
  return {path, bytes.size(), Sha256Of(bytes)};
}
// Objects are addressed by digest under the server root: the first two hex digits as a folder,
// then the full hex digest, as FilesTheDeltaCannotBuildComeWholeFromTheStore checks.
std::string ObjectUrl(const TManifestFile& file) { return kServer + "/" + StoreObjectPath(file.Sha256); }

// A launcher at level 3 with update keys; the server at level 5, each patch's ZIP
// archive signed and its delta archive listed beside it; the level's manifest in the store.
struct TDeltaRun {
  TDeltaRun() {
    Settings.FConnectInfo.App_center_ip = u"10.0.0.5";
    Settings.FConnectInfo.App_center_port = 8080;
    Settings.FBaseDirectory = u"C:\\Game Dir\\";
    Settings.FConfigFileName = u"C:\\Launcher\\CVLauncher.cfg";
    // Level 3 against server level 5, so patches 4 and 5 are due.
    Settings.FClientActualPatchVersion = 3;
    // With Signed false the repair logs that the launcher has no update keys.
    Platform.Signed = true;
    Platform.ServerLevel = 5;
    Platform.Now = kNow;
    Statement.Serial = 8;
    // Issued an hour before kNow, expiring a day after it.
    Statement.Issued = kNow - 3600;
    Statement.Expires = kNow + 86400;
    Statement.PatchVersion = 5;
    for (int n : {4, 5}) {
      const std::string zip = "patch_" + std::to_string(n) + ".zip";
      const std::string delta = "patch_" + std::to_string(n) + ".delta";
      // Size starts at 0 and is then set from the same text, so size and digest both describe
      // "bytes of patch_N.zip".
      TReleaseFile file{zip, 0, Sha256Of("bytes of " + zip)};
      file.Size = std::string("bytes of " + zip).size();
      file.Delta = ListedBytes(delta, "bytes of " + delta);
      Statement.Patches.push_back(file);
      // The archive, its signature and its delta are served with their listed bytes, so every path
      // succeeds unless a case replaces an entry.
      Platform.Downloads[kPatches + zip] = {{kGood.Reports, true, "bytes of " + zip}};
      Platform.Downloads[kPatches + zip + ".sig"] = {kGood};
      Platform.Downloads[kPatches + delta] = {{kGood.Reports, true, "bytes of " + delta}};
    }
    Manifest.Level = 5;
    for (const char* path : {"client.exe", "data/a.dat", "data/b.dat"}) Manifest.Files.push_back(File(path));
    // The manifest text is listed by its exact bytes; a case that changes the manifest must
    // reformat it, relist it and serve it again, as the other-level repair case does.
    ManifestText = FormatManifest(Manifest);
    Statement.Manifest = ListedBytes("store/level_5.manifest", ManifestText);
    Platform.Downloads[kManifestUrl] = {{kGood.Reports, true, ManifestText}};
  }
  // The store serves the object of each file: its bytes, or `bytes` when given.
  void ServeObjects(const std::vector<TManifestFile>& files, const std::string& bytes = "") {
    for (const TManifestFile& file : files) {
      // An empty bytes argument serves the matching content; any other text fails the object's
      // digest.
      Platform.Downloads[ObjectUrl(file)] = {{kGood.Reports, true, bytes.empty() ? "the bytes of " + file.Path : bytes}};
    }
  }
  TUpdateSequence& Run() {
    // The statement is published here, not in the constructor, so cases can edit Statement after
    // constructing TDeltaRun.
    Platform.Texts[kServer + "/outgame/release"] = ReleaseStatementText(Statement);
    Platform.Texts[kServer + "/outgame/release.sig"] = "good signature";
    Platform.Display = &Display;
    FSequence = std::make_unique<TUpdateSequence>(Settings, Display, Platform);
    // Starts the sequence; cases that expect patches to be applied then call cmdPatchTerminated on
    // the returned sequence.
    FSequence->TimerShowDownloadTimer();
    return *FSequence;
  }
  bool Shown(const std::string& text) const {
    return std::find(Display.Texts.begin(), Display.Texts.end(), text) != Display.Texts.end();
  }
  bool Logged(const std::string& line) const {
    return std::find(Platform.Log.begin(), Platform.Log.end(), line) != Platform.Log.end();
  }
  // The events that start with one of the prefixes, in order.
  std::vector<std::string> Events(std::initializer_list<std::string> prefixes) const {
    std::vector<std::string> seen;
    for (const std::string& e : Platform.Events) {
      for (const std::string& p : prefixes) {
        // rfind(p, 0) == 0 tests for a prefix; the break stops an event that matches two prefixes
        // from being added twice.
        if (e.rfind(p, 0) == 0) {
          seen.push_back(e);
          break;
        }
      }
    }
    return seen;
  }

  TLauncherSettings Settings;
  TFakeDisplay Display;
  TFakePlatform Platform;
  TReleaseStatement Statement;
  TReleaseManifest Manifest;
  std::string ManifestText;
  // Kept alive so tests can call cmdPatchTerminated and ImgYesClick after Run returns.
  std::unique_ptr<TUpdateSequence> FSequence;
};

// Each patch comes through its delta archive when the statement lists one (read to at
// most its listed size, no signature asked for), else through its ZIP archive as ever.
TEST(DeltaRun, ListedDeltaArchivesAreFetchedInsteadOfTheZipArchives) {
  struct TCase {
    const char* Name;
    bool Delta4, Delta5;
  };
  for (const TCase c : {TCase{"both listed", true, true}, TCase{"only patch 5 listed", false, true},
                        TCase{"none listed", false, false}}) {
    SCOPED_TRACE(c.Name);
    TDeltaRun r;
    // Without a Delta listing the patch goes through its ZIP archive.
    if (!c.Delta4) r.Statement.Patches[0].Delta.reset();
    if (!c.Delta5) r.Statement.Patches[1].Delta.reset();
    r.Run().cmdPatchTerminated();
    std::vector<std::string> expected;
    for (const auto& [n, delta] : {std::pair{4, c.Delta4}, std::pair{5, c.Delta5}}) {
      const std::string stem = "patch_" + std::to_string(n);
      const std::string local = "C:\\Game Dir\\" + stem;
      if (delta) {
        // Delta path: download, whole-file step, apply, delete; no signature is fetched.
        expected.insert(expected.end(), {"download " + kPatches + stem + ".delta", "whole " + local + ".delta -> C:\\Game Dir\\",
                                         "apply " + local + ".delta -> C:\\Game Dir\\", "delete " + local + ".delta"});
        // The delta download is capped at its listed size.
        EXPECT_EQ(r.Platform.MaxBytes[kPatches + stem + ".delta"], std::string("bytes of " + stem + ".delta").size());
      } else {
        // ZIP path: the archive and its .sig are downloaded, the .sig is deleted before
        // extraction, and the archive is deleted after.
        expected.insert(expected.end(), {"download " + kPatches + stem + ".zip", "download " + kPatches + stem + ".zip.sig",
                                         "delete " + local + ".zip.sig", "extract " + local + ".zip -> C:\\Game Dir\\", "delete " + local + ".zip"});
      }
      EXPECT_TRUE(r.Shown("Downloading Patch " + std::to_string(n) + "... 50%"));
      EXPECT_TRUE(r.Shown("Decompressing Patch " + std::to_string(n) + "..."));
    }
    // The "delete C:\\Game Dir\\patch_" prefix keeps only the deletions of patch files among all
    // delete events.
    EXPECT_EQ(r.Events({"download", "whole", "apply", "extract", "delete C:\\Game Dir\\patch_"}), expected);
    // Version 5 is saved only after both patches.
    EXPECT_TRUE(r.Platform.Has("save PatchVersion 5"));
    EXPECT_TRUE(r.Display.Closed) << "launched";
  }
}

// The files the delta cannot build are fetched whole from the store's root, each to at
// most its object's bound, before the apply; the objects' folder goes afterwards.
TEST(DeltaRun, FilesTheDeltaCannotBuildComeWholeFromTheStore) {
  TDeltaRun r;
  // Only patch 4 goes through a delta here, so the whole files are fetched once.
  r.Statement.Patches[1].Delta.reset();
  r.Platform.WholeFiles = {File("data/a.dat"), File("data/b.dat")};
  r.ServeObjects(r.Platform.WholeFiles);
  r.Run().cmdPatchTerminated();
  const TManifestFile& a = r.Platform.WholeFiles[0];
  const TManifestFile& b = r.Platform.WholeFiles[1];
  // Required order: whole-file list, objects folder created, each object fetched, apply, then the
  // objects folder removed.
  EXPECT_EQ(r.Events({"whole", "mkdir " + kObjects, "download " + kServer + "/store", "apply", "remove objects"}),
            (std::vector<std::string>{"whole C:\\Game Dir\\patch_4.delta -> C:\\Game Dir\\", "mkdir " + kObjects,
                                      "download " + ObjectUrl(a), "download " + ObjectUrl(b),
                                      "apply C:\\Game Dir\\patch_4.delta -> C:\\Game Dir\\",
                                      "remove objects C:\\Game Dir\\"}));
  EXPECT_EQ(ObjectUrl(a), kServer + "/store/" + DigestHex(a.Sha256).substr(0, 2) + "/" + DigestHex(a.Sha256));
  // Each object download is capped at StoreObjectBound of the file's size.
  EXPECT_EQ(r.Platform.MaxBytes[ObjectUrl(a)], StoreObjectBound(a.Size));
  EXPECT_TRUE(r.Platform.Has("save PatchVersion 5"));
  EXPECT_TRUE(r.Display.Closed);
}

// A delta archive that is not the listed one, and an apply that fails, are failed
// attempts: five in all, the objects fetched again each time, and after the last the
// Update prompt with nothing applied or recorded and nothing left behind.
TEST(DeltaRun, FailedAttempts) {
  struct TCase {
    const char* Name;
    std::function<void(TDeltaRun&)> Arrange;
    // Counted for patch_4.delta over all attempts.
    int Downloads, Applies;  // of patch_4.delta
    bool Updated;
    std::string Logged;  // once per failed attempt
  };
  const TManifestFile a = File("data/a.dat");
  // Wrong delta bytes fail five times before any apply, giving 5 downloads and 0 applies.
  // ApplyFails = 1 fails only the first apply, so the second attempt succeeds: 1 download, 2
  // applies, updated. ApplyFails = 5 uses up all five attempts. Wrong object bytes are caught at
  // each apply, and a missing object fails before any apply; both download the delta once.
  const TCase cases[] = {
      {"another delta archive than listed",
       [](TDeltaRun& r) { r.Platform.Downloads[kPatches + "patch_4.delta"] = {{kGood.Reports, true, "someone's"}}; }, 5, 0,
       false, "Signature is not correct: patch_4.delta"},
      {"an apply that fails once", [](TDeltaRun& r) { r.Platform.ApplyFails = 1; }, 1, 2, true,
       "Cannot apply C:\\Game Dir\\patch_4.delta: a file is in use"},
      {"an apply that always fails", [](TDeltaRun& r) { r.Platform.ApplyFails = 5; }, 1, 5, false,
       "Cannot apply C:\\Game Dir\\patch_4.delta: a file is in use"},
      {"a store object of other bytes",
       [&](TDeltaRun& r) {
         r.Platform.WholeFiles = {a};
         r.ServeObjects({a}, "other bytes");
       },
       1, 5, false, "Cannot apply C:\\Game Dir\\patch_4.delta: the store object of data/a.dat is not correct"},
      {"a store object missing", [&](TDeltaRun& r) { r.Platform.WholeFiles = {a}; }, 1, 0, false,
       "A store object could not be fetched: data/a.dat (" + StoreObjectPath(a.Sha256) + ")"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDeltaRun r;
    c.Arrange(r);
    TUpdateSequence& sequence = r.Run();
    // Only a run expected to succeed is continued with cmdPatchTerminated.
    if (c.Updated) sequence.cmdPatchTerminated();
    EXPECT_EQ(r.Platform.Count("download " + kPatches + "patch_4.delta"), c.Downloads);
    // A failing delta never falls back to the ZIP archive.
    EXPECT_EQ(r.Platform.Count("download " + kPatches + "patch_4.zip"), 0);
    EXPECT_EQ(r.Platform.Count("apply C:\\Game Dir\\patch_4.delta"), c.Applies);
    // One log line for the single failed apply, or one for each of five failed attempts.
    const int failures = c.Updated ? 1 : 5;
    EXPECT_EQ(std::count(r.Platform.Log.begin(), r.Platform.Log.end(), c.Logged), failures) << testing::PrintToString(r.Platform.Log);
    if (!r.Platform.WholeFiles.empty()) {
      // Five downloads show that every attempt fetched the object again rather than reusing it.
      EXPECT_EQ(r.Platform.Count("download " + ObjectUrl(a)), 5) << "fetched again by every attempt";
    }
    EXPECT_EQ(r.Platform.Has("save PatchVersion 5"), c.Updated);
    EXPECT_EQ(r.Display.Closed, c.Updated);
    if (!c.Updated) {
      EXPECT_EQ(r.Display.StatusText(), texts::kUpdateFailed);
      // After the last failed attempt the delta archive is discarded from the disk.
      EXPECT_FALSE(r.Platform.FileExists(u"C:\\Game Dir\\patch_4.delta"));
      EXPECT_TRUE(r.Platform.Has("discard C:\\Game Dir\\patch_4.delta"));
      EXPECT_FALSE(r.Platform.Has("download " + kPatches + "patch_4.delta.sig"));
      EXPECT_EQ(r.Platform.Count("patchtool"), 0);
      // No recorded file under the objects folder remains.
      for (const std::string& file : r.Platform.Files) EXPECT_EQ(file.rfind(kObjects, 0), std::string::npos) << file;
    }
  }
}

// A close while the delta is applied stops the run: nothing of it is applied, the archive
// and the objects go, nothing is recorded.
TEST(DeltaRun, CloseDuringTheApplyLeavesNothingBehind) {
  TDeltaRun r;
  const TManifestFile a = File("data/a.dat");
  r.Platform.WholeFiles = {a};
  r.ServeObjects({a});
  // The fake closes the launcher when this apply event happens.
  r.Platform.CloseOn = "apply C:\\Game Dir\\patch_4.delta";
  r.Run();
  // One apply only: the run stops there and patch 5 is never fetched.
  EXPECT_EQ(r.Platform.Count("apply"), 1);
  EXPECT_TRUE(r.Platform.Has("delete C:\\Game Dir\\patch_4.delta"));
  EXPECT_TRUE(r.Platform.Has("remove objects C:\\Game Dir\\"));
  EXPECT_FALSE(r.Platform.Has("download " + kPatches + "patch_5.delta"));
  // Nothing is saved and the client is not started; "run " counts client starts.
  EXPECT_EQ(r.Platform.Count("save"), 0);
  EXPECT_EQ(r.Platform.Count("run "), 0);
}

// Started with the repair switch: once up to date, the client folder is checked against
// the statement's manifest and what is damaged comes whole from the store before the
// launch; a failed repair asks the Update prompt, whose Yes starts the client as it is.
TEST(DeltaRun, Repair) {
  struct TCase {
    const char* Name;
    std::function<void(TDeltaRun&)> Arrange;
    // URLs as recorded after "download ", in fetch order.
    std::vector<std::string> Fetched;  // from the store's root, in order
    std::vector<std::string> Log;      // the repair's lines
    bool Launched;
  };
  const TManifestFile client = File("client.exe");
  const TManifestFile b = File("data/b.dat");
  const std::string failed = "Repair failed: ";
  // The manifest is always fetched when one is listed and keys exist. A manifest differing from
  // its listing is retried five times; one of another level fails after a single fetch. Wrong
  // object bytes are fetched five times after the manifest. Without a listed manifest or without
  // keys, nothing is fetched and the client starts.
  const TCase cases[] = {
      {"nothing damaged: only the manifest fetched", [](TDeltaRun&) {}, {kManifestUrl},
       {"Repair: files damaged or missing: 0"}, true},
      {"two damaged: fetched and put in place",
       [&](TDeltaRun& r) {
         r.Platform.Damaged = {"client.exe", "data/b.dat"};
         r.ServeObjects({client, b});
       },
       {kManifestUrl, ObjectUrl(client), ObjectUrl(b)},
       {"Repair: files damaged or missing: 2", "Repair: files restored: 2"},
       true},
      {"a store object of other bytes: five attempts, then the prompt",
       [&](TDeltaRun& r) {
         r.Platform.Damaged = {"data/b.dat"};
         r.ServeObjects({b}, "other bytes");
       },
       {kManifestUrl, ObjectUrl(b), ObjectUrl(b), ObjectUrl(b), ObjectUrl(b), ObjectUrl(b)},
       {"Repair: files damaged or missing: 1",
        failed + "Cannot repair C:\\Game Dir\\: the store object of data/b.dat is not correct"},
       false},
      {"a manifest other than listed",
       [](TDeltaRun& r) { r.Platform.Downloads[kManifestUrl] = {{kGood.Reports, true, r.ManifestText + "x"}}; },
       {kManifestUrl, kManifestUrl, kManifestUrl, kManifestUrl, kManifestUrl},
       {failed + "the manifest store/level_5.manifest could not be fetched"},
       false},
      {"a manifest of another level",
       [](TDeltaRun& r) {
         // The level-4 manifest is listed by its exact text, so its download passes the byte check
         // and fails only on its level.
         r.Manifest.Level = 4;
         r.ManifestText = FormatManifest(r.Manifest);
         r.Statement.Manifest = ListedBytes("store/level_5.manifest", r.ManifestText);
         r.Platform.Downloads[kManifestUrl] = {{kGood.Reports, true, r.ManifestText}};
       },
       {kManifestUrl},
       {failed + "the manifest store/level_5.manifest is not correct: it is of level 4, not of level 5"},
       false},
      {"no manifest in the statement", [](TDeltaRun& r) { r.Statement.Manifest.reset(); }, {},
       {"Repair: the release statement names no manifest, the client starts as it is"}, true},
      {"no update keys",
       [](TDeltaRun& r) { r.Platform.Signed = false; },
       {},
       {"Repair: the launcher has no update keys, the client starts as it is"},
       true},
  };
  // Each case runs twice: already at level 5 with nothing to apply, and at level 3 with both
  // patches applied first.
  for (const bool patched : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (patched ? ", after the patches" : ", nothing to apply"));
      TDeltaRun r;
      r.Settings.FRepair = true;
      if (!patched) r.Settings.FClientActualPatchVersion = 5;
      c.Arrange(r);
      TUpdateSequence& sequence = r.Run();
      if (patched) sequence.cmdPatchTerminated();
      std::vector<std::string> fetched;
      for (const std::string& e : r.Platform.Events) {
        // substr(9) drops the nine characters of "download " and keeps the URL.
        if (e.rfind("download " + kServer + "/store/", 0) == 0) fetched.push_back(e.substr(9));
      }
      EXPECT_EQ(fetched, c.Fetched);
      std::vector<std::string> repairLog;
      for (const std::string& line : r.Platform.Log) {
        if (line.rfind("Repair", 0) == 0) repairLog.push_back(line);
      }
      EXPECT_EQ(repairLog, c.Log);
      EXPECT_EQ(r.Display.Closed, c.Launched);
      // Saving the version depends only on the patching; a failed repair never undoes it.
      EXPECT_EQ(r.Platform.Has("save PatchVersion 5"), patched) << "the update stands whatever the repair did";
      // Among the cases, only "two damaged" fetches more than once and still launches.
      if (c.Fetched.size() > 1 && c.Launched) {
        EXPECT_TRUE(r.Shown("Checking files... 50%"));
        EXPECT_TRUE(r.Shown("Repairing 2 files..."));
        // The first of the place and run events must be the placement, so repaired files are in
        // place before the client starts.
        EXPECT_EQ(r.Events({"place", "run "}).front(), "place 2 -> C:\\Game Dir\\") << "placed before the launch";
        EXPECT_TRUE(r.Platform.Damaged.empty());
      }
      if (!c.Launched) {
        EXPECT_EQ(r.Display.StatusText(), texts::kUpdateFailed);
        EXPECT_EQ(r.Platform.Count("run "), 0);
        for (const std::string& file : r.Platform.Files) EXPECT_EQ(file.rfind(kObjects, 0), std::string::npos) << file;
        // The check count before Yes; the same count after it shows that Yes launches without
        // repairing again.
        const int checks = r.Platform.Count("check");
        sequence.ImgYesClick();
        EXPECT_TRUE(r.Display.Closed) << "Yes starts the client as it is";
        EXPECT_EQ(r.Platform.Count("check"), checks) << "without another repair";
      }
    }
  }

  // Without the switch nothing is checked.
  TDeltaRun r;
  // Already at level 5 and without FRepair, so neither patches nor the manifest are fetched.
  r.Settings.FClientActualPatchVersion = 5;
  r.Run();
  EXPECT_EQ(r.Platform.Count("download " + kManifestUrl), 0);
  EXPECT_EQ(r.Platform.Count("check"), 0);
  EXPECT_TRUE(r.Display.Closed);
}

}  // namespace
}  // namespace cvl
