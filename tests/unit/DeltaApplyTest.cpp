// Delta archives, store objects and repairs applied to a client folder: each file built
// from its current version and its delta, from the archive, or from its store object,
// every result checked, and the folder left with the old level or the new one whole,
// whatever fails or dies on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FaultyFiles.h"
#include "FileTree.h"
#include "core/archive/ZipExtract.h"
#include "core/crypto/Sha256Text.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaApply.h"
#include "core/delta/DeltaArchive.h"
#include "core/delta/DeltaEncoder.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

namespace fs = std::filesystem;
using TTree = std::map<std::string, std::string>;

// Collects every byte written in memory so a test can compare what an encoder, deflater or archive
// writer produced. Flush and Close do nothing because nothing is buffered.
class TMemoryOutput final : public TZipOutput {
 public:
  std::string Bytes;
  void Write(std::string_view data) override { Bytes += data; }
  void Flush() override {}
  void Close() override {}
};

// Deflates the whole of bytes into one stream. The tests use the result as a whole-file payload
// and as a store object's content.
std::string Deflated(const std::string& bytes) {
  TMemoryOutput out;
  const auto source = MemoryZipSource(bytes);
  DeflateFile(*source, out);
  return out.Bytes;
}

// Encodes a delta that builds to from from, naming both versions by their SHA-256. The archive
// reader later checks a delta record's old hash against the client's copy.
std::string DeltaOf(const std::string& from, const std::string& to) {
  TMemoryOutput out;
  const auto oldFile = MemoryZipSource(from);
  const auto newFile = MemoryZipSource(to);
  EncodeDelta({*oldFile, Sha256Of(from)}, {*newFile, Sha256Of(to)}, out);
  return out.Bytes;
}

// One archive record: Path and New are what the client should end with. Old picks between a delta
// payload and a deflated whole file.
struct TRecord {
  std::string Path;
  std::string New;
  std::optional<std::string> Old;  // a delta from this version; whole without
};

// Writes the record count up front, then one entry per record in the given order, then Finish.
// ReadDeltaArchive is expected to return them in that same order (AnArchiveReadsBackAsWritten).
std::string ArchiveOf(const std::vector<TRecord>& records) {
  TMemoryOutput out;
  // The count goes into the header before any entry, so it must match the number of Add calls. The
  // "fewer records than announced" case shows the reader refuses a mismatch.
  TDeltaArchiveWriter writer(out, static_cast<std::uint32_t>(records.size()));
  for (const TRecord& record : records) {
    const bool delta = record.Old.has_value();
    const auto payload = MemoryZipSource(delta ? DeltaOf(*record.Old, record.New) : Deflated(record.New));
    writer.Add(record.Path, delta ? TDeltaEntryKind::Delta : TDeltaEntryKind::Whole, record.New.size(),
               Sha256Of(record.New), *payload);
  }
  writer.Finish();
  return out.Bytes;
}

// Bytes that change a little from one version to the next, as assets and programs do.
std::string Pattern(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // About one byte in seven is a full random byte and the rest are 'a' to 'c'. The data compresses
  // and matches well, yet no two seeds agree. A fixed seed gives the same bytes on every run.
  for (char& c : bytes) c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 3);
  return bytes;
}

class DeltaApply : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test name plus a random number keeps separate tests and repeated runs from sharing a
    // folder.
    FRoot = fs::temp_directory_path() /
            (std::string("cvl-delta-") + info->name() + "-" + std::to_string(std::random_device{}()));
    const std::string big = Pattern(300000, 1);
    // New bytes are inserted in the middle, so everything after offset 100000 shifts by 5000. Then
    // one more byte changes further on. The delta must cope with both a shift and a point change;
    // the new file is 305000 bytes.
    std::string bigNext = big.substr(0, 100000) + Pattern(5000, 2) + big.substr(100000);
    bigNext[250000] ^= 0x5A;
    // "<dir>" marks a folder for FreshTarget. It is the same marker the snapshots are compared
    // with.
    FOld = {{"data", "<dir>"}, {"data/big.pak", big}, {"game.exe", Pattern(40000, 3)}, {"readme.txt", "level one"},
            {"same.txt", "unchanged"}};
    FNew = FOld;
    FNew["data/big.pak"] = bigNext;
    // Seven bytes at 20000 give way to the seven letters of "patched", so game.exe keeps its 40000
    // bytes and changes only in content.
    FNew["game.exe"] = FOld["game.exe"].substr(0, 20000) + "patched" + FOld["game.exe"].substr(20007);
    FNew["readme.txt"] = "level two";
    FNew["maps"] = "<dir>";
    FNew["maps/new.map"] = Pattern(7000, 4);
    // Three files come as deltas from their old versions and maps/new.map comes whole. same.txt is
    // not listed, so applying must leave it as it is, and the maps folder must appear only through
    // the new file.
    FRecords = {{"data/big.pak", FNew["data/big.pak"], FOld["data/big.pak"]},
                {"game.exe", FNew["game.exe"], FOld["game.exe"]},
                {"readme.txt", FNew["readme.txt"], FOld["readme.txt"]},
                {"maps/new.map", FNew["maps/new.map"], std::nullopt}};
    test::WriteAll(FRoot / "patch_2.delta", ArchiveOf(FRecords));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps teardown from throwing when the folder is gone or partly locked.
    fs::remove_all(FRoot, ec);
  }

  fs::path FreshTarget(const TTree& tree) {
    const fs::path target = FRoot / "client";
    // Each call starts from an empty client folder, so a test can rebuild the old level several
    // times. The map's order puts "data" before "data/big.pak", so a folder entry comes before its
    // files.
    fs::remove_all(target);
    fs::create_directories(target);
    for (const auto& [path, data] : tree) {
      if (data == "<dir>") {
        fs::create_directories(target / path);
      } else {
        test::WriteAll(target / path, data);
      }
    }
    return target;
  }
  // The folder as a player sees it: the objects waiting to be staged are not the client's.
  static TTree Client(const fs::path& target) {
    TTree tree = test::Snapshot(target);
    // Drops the store objects folder, so comparisons with FOld or FNew ignore objects a test
    // planted or left behind.
    std::erase_if(tree, [](const auto& item) { return item.first.starts_with(".cvl-objects"); });
    return tree;
  }
  static void PutObject(const fs::path& target, const std::string& content, const std::string& as) {
    // The object's file name comes from the hash of as, but it holds the deflated content. Passing
    // different text for the two plants a wrongly filled object under the right name.
    test::WriteAll(Utf16ToUtf8(StoreObjectFile(target.u16string(), Sha256Of(as))), Deflated(content));
  }
  std::u16string Archive() const { return (FRoot / "patch_2.delta").u16string(); }

  fs::path FRoot;
  TTree FOld, FNew;
  std::vector<TRecord> FRecords;
};

TEST_F(DeltaApply, AnArchiveReadsBackAsWritten) {
  const std::string bytes = ArchiveOf(FRecords);
  const auto source = MemoryZipSource(bytes);
  // Reading parses records only. The payloads are checked afterwards, one at a time, as with entry
  // 3 below.
  const std::vector<TDeltaArchiveEntry> entries = ReadDeltaArchive(*source);
  ASSERT_EQ(entries.size(), FRecords.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].Path, FRecords[i].Path);
    EXPECT_EQ(entries[i].Kind, FRecords[i].Old ? TDeltaEntryKind::Delta : TDeltaEntryKind::Whole);
    EXPECT_EQ(entries[i].Size, FRecords[i].New.size());
    EXPECT_EQ(entries[i].Sha256, Sha256Of(FRecords[i].New));
    if (FRecords[i].Old) {
      EXPECT_EQ(entries[i].Delta.OldSha256, Sha256Of(*FRecords[i].Old));
    }
  }
  TMemoryOutput whole;
  // Entry 3 is maps/new.map, the one whole file. Inflating its payload with the listed size and
  // hash must give back exactly its new bytes.
  InflateChecked(*source, entries[3].PayloadOffset, entries[3].PayloadLength, entries[3].Size, entries[3].Sha256, whole);
  EXPECT_EQ(whole.Bytes, FRecords[3].New);
}

TEST_F(DeltaApply, DamagedOrHostileArchivesAreRefused) {
  const std::string good = ArchiveOf({{"a.txt", "new a", std::nullopt}});
  // The sum walks the header of the one-record archive of "a.txt": 8 bytes at 0 (the tag the first
  // case replaces), the 4-byte count at 8, 2 bytes, the 5 bytes of "a.txt", the kind byte at 19, 8
  // bytes of size at 20 and the 32-byte digest, so the payload length starts at 60.
  const std::size_t payloadLength = 8 + 4 + 2 + 5 + 1 + 8 + 32;  // where the payload's length lies
  // Overwrites put.size() bytes in place. The archive keeps its length, so only the named field is
  // wrong.
  auto with = [](std::string bytes, std::size_t at, const std::string& put) { return bytes.replace(at, put.size(), put); };
  // Each case names why its bytes must be refused, and that name is printed when a case is let
  // through.
  const struct {
    const char* Why;
    std::string Bytes;
  } cases[] = {
      {"no magic", with(good, 0, "CVLDARC2")},
      {"a count the file cannot hold", with(good, 8, std::string("\xFF\xFF\xFF\x0F", 4))},
      {"fewer records than announced", with(good, 8, std::string("\x02", 1))},
      {"a payload past the end", with(good, payloadLength, std::string("\xFF\xFF", 2))},
      {"bytes after the last record", good + "x"},
      {"cut short", good.substr(0, good.size() - 1)},
      {"an unknown kind", with(good, 8 + 4 + 2 + 5, std::string("\x07", 1))},
      {"a path above the folder", ArchiveOf({{"../a.txt", "x", std::nullopt}})},
      {"a drive", ArchiveOf({{"C:/a.txt", "x", std::nullopt}})},
      {"a device", ArchiveOf({{"data/NUL", "x", std::nullopt}})},
      {"one file twice", ArchiveOf({{"Data/a.txt", "x", std::nullopt}, {"data/A.TXT", "y", std::nullopt}})},
      {"a delta building another file",
       [&] {
         std::string bytes = ArchiveOf({{"a.txt", "new text", std::string("old text")}});
         // Flips one bit of the first byte of the record's size. The delta still builds "new
         // text", so the listed size and the delta's result disagree, and reading must already
         // refuse it.
         bytes[8 + 4 + 2 + 5 + 1] ^= 1;  // the record's size
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    const auto source = MemoryZipSource(c.Bytes);
    // Every case must fail while the archive is read, before anything is applied.
    EXPECT_THROW(ReadDeltaArchive(*source), EDeltaError) << c.Why;
  }
}

TEST_F(DeltaApply, OnlyTheListedFileInflates) {
  const std::string content = Pattern(100000, 9);
  const std::string object = Deflated(content);
  const TSha256Digest sha = Sha256Of(content);
  const struct {
    const char* Why;
    std::string Object;
    std::uint64_t Size;
    TSha256Digest Sha;
  } cases[] = {
      {"another hash", object, content.size(), Sha256Of("other")},
      {"listed longer", object, content.size() + 1, sha},
      {"listed shorter", object, content.size() - 1, sha},
      {"bytes after the stream", object + "z", content.size(), sha},
      {"cut short", object.substr(0, object.size() / 2), content.size(), sha},
      {"no stream at all", std::string(500, 'q'), content.size(), sha},
  };
  for (const auto& c : cases) {
    const auto source = MemoryZipSource(c.Object);
    TMemoryOutput out;
    // Each bad object must throw. Even while failing, no more than the listed size may reach the
    // output; for "listed shorter" that means the output stops at 99999 bytes.
    EXPECT_THROW(InflateChecked(*source, 0, c.Object.size(), c.Size, c.Sha, out), EDeltaError) << c.Why;
    EXPECT_LE(out.Bytes.size(), c.Size) << c.Why;
  }
  const auto source = MemoryZipSource(object);
  TMemoryOutput out;
  InflateChecked(*source, 0, object.size(), content.size(), sha, out);
  EXPECT_EQ(out.Bytes, content);
  // StoreObjectBound must cover the deflated size, both for this object and for 1 MiB plus one
  // byte of pattern.
  EXPECT_LE(object.size(), StoreObjectBound(content.size()));
  EXPECT_LE(Deflated(Pattern(1 << 20, 5) + std::string(1, '\0')).size(), StoreObjectBound((1 << 20) + 1));
}

TEST_F(DeltaApply, ALevelIsBuiltFromDeltasTheArchiveAndTheStore) {
  // The player changed one file, lost another, and one is already at the new level.
  TTree player = FOld;
  // A changed byte makes game.exe's hash differ from the delta's old hash, so it must come whole.
  // readme.txt is gone, so it comes whole too, while data/big.pak is already new and is kept.
  player["game.exe"][5] ^= 1;
  player.erase("readme.txt");
  player["data/big.pak"] = FNew["data/big.pak"];
  const fs::path target = FreshTarget(player);
  std::vector<TManifestFile> whole = FilesToFetchWhole(Archive(), target.u16string(), PlatformZipFiles());
  ASSERT_EQ(whole.size(), 2u);
  // The list comes sorted by path and carries the new file's hash, which names the store object to
  // fetch.
  EXPECT_EQ(whole[0].Path, "game.exe");
  EXPECT_EQ(whole[1].Path, "readme.txt");
  EXPECT_EQ(whole[1].Sha256, Sha256Of(FNew["readme.txt"]));

  // Without the store's copies nothing changes.
  EXPECT_THROW(ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles()), EZipError);
  EXPECT_EQ(Client(target), player);
  // A copy that is not the listed file changes nothing either.
  PutObject(target, "not the exe", FNew["game.exe"]);
  PutObject(target, FNew["readme.txt"], FNew["readme.txt"]);
  try {
    ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles());
    ADD_FAILURE() << "a wrong store object was taken";
  } catch (const EZipError& error) {
    EXPECT_NE(error.Message().find(u"game.exe"), std::u16string::npos) << Utf16ToUtf8(error.Message());
  }
  EXPECT_EQ(Client(target), player);

  PutObject(target, FNew["game.exe"], FNew["game.exe"]);
  std::uint64_t last = 0, total = 0;
  // Progress must never go back and must end at its total.
  ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles(), nullptr, [&](std::uint64_t done, std::uint64_t all) {
    EXPECT_GE(done, last);
    last = done;
    total = all;
  });
  EXPECT_EQ(Client(target), FNew);
  EXPECT_EQ(last, total);
  // Once applied, every listed file is at the new level, so a second look finds nothing to fetch.
  EXPECT_TRUE(FilesToFetchWhole(Archive(), target.u16string(), PlatformZipFiles()).empty());
}

TEST_F(DeltaApply, APlanSparesTheSecondLookButNeverMakesAWrongFile) {
  // Planned on the old level, applied on it: the same new level.
  fs::path target = FreshTarget(FOld);
  TDeltaPlan plan;
  // On the untouched old level every file has its base, so nothing comes whole and the plan
  // records a decision for each record.
  EXPECT_TRUE(FilesToFetchWhole(Archive(), target.u16string(), PlatformZipFiles(), nullptr, &plan).empty());
  ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles(), nullptr, {}, &plan);
  EXPECT_EQ(Client(target), FNew);

  // A base changed after the plan (same size): the result's check refuses it.
  target = FreshTarget(FOld);
  FilesToFetchWhole(Archive(), target.u16string(), PlatformZipFiles(), nullptr, &plan);
  TTree changed = FOld;
  changed["game.exe"][7] ^= 1;
  test::WriteAll(target / "game.exe", changed["game.exe"]);
  // The base keeps its size but not its bytes. The plan would take it as a good base, so only the
  // check of the built file catches it, and the folder must stay as it was.
  EXPECT_THROW(ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles(), nullptr, {}, &plan), EZipError);
  EXPECT_EQ(Client(target), changed);

  // A file planned to be kept (already new) but changed since is looked at again.
  TTree player = FOld;
  player["readme.txt"] = FNew["readme.txt"];
  target = FreshTarget(player);
  FilesToFetchWhole(Archive(), target.u16string(), PlatformZipFiles(), nullptr, &plan);
  // readme.txt was new at planning time but is old again. Apply must look at it again and build
  // it, not trust the plan's keep.
  test::WriteAll(target / "readme.txt", FOld["readme.txt"]);
  ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles(), nullptr, {}, &plan);
  EXPECT_EQ(Client(target), FNew);

  // A plan of another archive is not taken.
  target = FreshTarget(FOld);
  // The plan now names another archive, so apply must ignore it. Were its store decisions taken,
  // the apply would fail, since no objects exist.
  plan.Archive += u"-other";
  plan.Decisions.assign(plan.Decisions.size(), 2);  // "from the store": would fail without objects
  ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles(), nullptr, {}, &plan);
  EXPECT_EQ(Client(target), FNew);
}

TEST_F(DeltaApply, KilledAnywhereTheNextStartFindsOneLevelWhole) {
  long steps = 0;
  {
    const fs::path target = FreshTarget(FOld);
    // A first run with no stop counts the file calls a full apply makes. That count bounds the
    // loop below.
    test::TFaultyFiles counting;
    ApplyDeltaArchive(Archive(), target.u16string(), counting);
    steps = counting.Calls;
    ASSERT_EQ(Client(target), FNew);
  }
  int oldSeen = 0, newSeen = 0;
  // Each run dies at a later call, so every point of the apply is tried once.
  for (long stop = 0; stop < steps; ++stop) {
    const fs::path target = FreshTarget(FOld);
    test::TFaultyFiles dying;
    dying.StopAt = stop;
    try {
      ApplyDeltaArchive(Archive(), target.u16string(), dying);
    } catch (const test::TKilled&) {
      // Dead at that call; the last calls are removals, which die without a word.
    }
    // Recovery runs first, as a new start would, before the folder is judged.
    RecoverInterruptedUnpack(target.u16string());
    const TTree after = Client(target);
    // After recovery the folder must hold exactly one level. If it is the old one, a plain second
    // apply must reach the new one.
    if (after == FOld) {
      ++oldSeen;
      // The next start applies the archive as if nothing had happened.
      ApplyDeltaArchive(Archive(), target.u16string(), PlatformZipFiles());
    } else {
      ++newSeen;
    }
    EXPECT_EQ(Client(target), FNew) << "stop " << stop;
  }
  // Both outcomes must occur, so some deaths fall before the point of no return and some after it.
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
}

TEST_F(DeltaApply, AMoveThatFailsLeavesTheOldLevel) {
  const fs::path target = FreshTarget(FOld);
  test::TFaultyFiles held;
  // The faulty file layer makes one move fail.
  held.FailMove = 2;
  EXPECT_THROW(ApplyDeltaArchive(Archive(), target.u16string(), held), EZipError);
  // The full snapshot, store folder included, must equal the old level, so a failed move leaves no
  // staged files behind.
  EXPECT_EQ(test::Snapshot(target), FOld);
}

TEST_F(DeltaApply, ARepairFindsAndReplacesExactlyTheDamagedFiles) {
  TReleaseManifest manifest;
  manifest.Level = 2;
  // The manifest lists every new file with its size and hash; folders are skipped.
  for (const auto& [path, data] : FNew) {
    if (data != "<dir>") manifest.Files.push_back({path, data.size(), Sha256Of(data)});
  }
  TTree player = FNew;
  // Three kinds of damage: a file missing, one cut short, and one the same size with a flipped bit
  // that only the hash can show.
  player.erase("maps/new.map");                                // deleted
  player["readme.txt"] = "level tw";                          // cut short
  player["game.exe"][100] ^= 1;                               // damaged, same size
  const fs::path target = FreshTarget(player);
  std::uint64_t last = 0, total = 0;
  const std::vector<TManifestFile> damaged =
      DamagedFiles(manifest, target.u16string(), PlatformZipFiles(), nullptr, [&](std::uint64_t done, std::uint64_t all) {
        EXPECT_GE(done, last);
        last = done;
        total = all;
      });
  EXPECT_EQ(last, total);
  std::vector<std::string> names;
  for (const TManifestFile& file : damaged) names.push_back(file.Path);
  // Damaged files come back sorted by path, and unchanged files are not listed.
  EXPECT_EQ(names, (std::vector<std::string>{"game.exe", "maps/new.map", "readme.txt"}));

  // Without the store objects placing fails and changes nothing. With them, it replaces exactly
  // those files, and a second check finds none damaged.
  EXPECT_THROW(PlaceStoreObjects(damaged, target.u16string(), PlatformZipFiles()), EZipError);
  EXPECT_EQ(Client(target), player);
  for (const TManifestFile& file : damaged) PutObject(target, FNew[file.Path], FNew[file.Path]);
  PlaceStoreObjects(damaged, target.u16string(), PlatformZipFiles());
  EXPECT_EQ(Client(target), FNew);
  EXPECT_TRUE(DamagedFiles(manifest, target.u16string(), PlatformZipFiles()).empty());
}

}  // namespace
}  // namespace cvl
