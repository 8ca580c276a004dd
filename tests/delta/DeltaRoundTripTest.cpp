// The encoder's deltas rebuild the new file exactly, whatever changed, and stay small
// where little changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeltaTestSupport.h"

namespace cvl::test {
namespace {

// Insert and Erase take the string by value, so each returns a changed copy and leaves the
// caller's base untouched; one base can then feed many cases and calls can nest. For example,
// Erase(Insert(base, 777, "x"), 778, 1) puts "x" at 777 and then removes the old byte 777, which
// the insert pushed to 778, so exactly one byte changes and the size stays the same.
std::string Insert(std::string bytes, std::size_t at, const std::string& more) { return bytes.insert(at, more); }
std::string Erase(std::string bytes, std::size_t at, std::size_t count) { return bytes.erase(at, count); }

// Four bytes in every `every` changed, as a recompiled program's addresses change.
std::string Scattered(std::string bytes, std::size_t every, std::uint32_t seed) {
  // Four noise bytes are drawn for each replaced position, plus four to cover rounding. With
  // 300000 bytes and every = 50 that is 24004 bytes, while the loop uses 6000 positions and so
  // reads at most k = 23996 + 4.
  const std::string noise = RandomBytes(bytes.size() / every * 4 + 4, seed);
  // Positions start at every / 2 and step by every, so with 50 they are 25, 75, 125 and so on. The
  // loop stops once fewer than four bytes remain, so a replacement never runs past the end and the
  // size never changes.
  for (std::size_t at = every / 2, k = 0; at + 4 <= bytes.size(); at += every, k += 4) bytes.replace(at, 4, noise, k, 4);
  return bytes;
}

// One scenario. Name and both sizes go into the trace when it fails.
struct TCase {
  const char* Name;
  std::string Old;
  std::string New;
  // The delta's largest acceptable length; 0 for none.
  std::size_t AtMost = 0;
};

TEST(DeltaRoundTrip, EveryKindOfChangeIsRebuiltExactly) {
  // base is seeded random bytes with no inner repeats, so any saving in the delta must come from
  // matching the old file. more gives 5000 other bytes to insert.
  const std::string base = RandomBytes(300000, 1);
  const std::string more = RandomBytes(5000, 2);
  // The lines repeat with a period of 977, which makes this text self-similar, unlike base. The
  // loop stops at the first line that brings it to 200000 bytes or more.
  const std::string text = [] {
    std::string lines;
    for (int i = 0; lines.size() < 200000; ++i) lines += "line " + std::to_string(i % 977) + " of the settings\n";
    return lines;
  }();
  const std::string zeros(200000, '\0');
  std::string zerosChanged = zeros;
  zerosChanged[100000] = 1;
  // base rotated left by 100000, so its first 100000 bytes end up at the end.
  std::string shifted = base.substr(100000) + base.substr(0, 100000);
  // The second half comes first, then more, then the first half, so rebuilding must seek backwards
  // in the old file.
  std::string reversedHalves = base.substr(150000) + more + base.substr(0, 150000);

  // Cases without an AtMost check only the rebuild, since unrelated or wholly replaced content
  // allows no small bound.
  std::vector<TCase> cases = {
      {"both empty", "", "", 200},
      {"old empty", "", base.substr(0, 1000)},
      {"new empty", base, "", 200},
      {"identical", base, base, 1000},
      {"insert at the start", base, Insert(base, 0, more), 6000},
      {"insert in the middle", base, Insert(base, 150000, more), 6000},
      {"insert at the end", base, base + more, 6000},
      {"delete at the start", base, Erase(base, 0, 5000), 1000},
      {"delete in the middle", base, Erase(base, 150000, 5000), 1000},
      {"delete at the end", base, Erase(base, base.size() - 5000, 5000), 1000},
      {"one byte changed", base, Erase(Insert(base, 777, "x"), 778, 1), 1000},
      {"four bytes in every 50 changed", base, Scattered(base, 50, 3), 40000},
      {"four bytes in every 300 changed", base, Scattered(base, 300, 4), 8000},
      {"scattered changes and an insert", base, Insert(Scattered(base, 120, 5), 90000, more), 20000},
      {"a block moved to the end", base, shifted, 1000},
      {"halves swapped around new bytes", base, reversedHalves, 7000},
      {"text with lines inserted", text, Insert(Insert(text, 1000, "new line\n"), 150000, "another\n"), 2000},
      {"zeros with one byte changed", zeros, zerosChanged, 1000},
      {"zeros to other content", zeros, base.substr(0, 200000)},
      {"unrelated files", base.substr(0, 100000), more},
      {"shorter than a seed", "0123456789", "01234x6789"},
      {"seed-long files", base.substr(0, 16), base.substr(1, 16)},
      {"a byte each", "a", "b"},
  };
  // Sizes about the encoder's seed, stride and cache block and the decoder's pieces.
  for (std::size_t size : {15u, 16u, 17u, 23u, 24u, 25u, 16383u, 16384u, 16385u, 65535u, 65536u, 65537u, 131073u}) {
    // The size doubles as the seed, so each size gets different content.
    const std::string old = RandomBytes(size, static_cast<std::uint32_t>(size));
    std::string changed = old;
    // XOR with 0x55 always changes the byte, because x ^ 0x55 differs from x for every x.
    changed[size / 2] = static_cast<char>(changed[size / 2] ^ 0x55);
    cases.push_back({"one byte changed in a file of a block's size", old, changed, 1000});
    cases.push_back({"one byte added to a file of a block's size", old, old + "!", 1000});
    cases.push_back({"one byte cut from a file of a block's size", old, old.substr(1), 1000});
  }

  // Every case must rebuild New exactly from Old and its delta. Encode itself throws if
  // EncodeDelta's returned length differs from what it wrote.
  for (const TCase& test : cases) {
    SCOPED_TRACE(std::string(test.Name) + ", old " + std::to_string(test.Old.size()) + ", new " +
                 std::to_string(test.New.size()));
    const std::string delta = Encode(test.Old, test.New);
    EXPECT_EQ(Apply(test.Old, delta), test.New);
    // An AtMost of 0 skips the size check.
    if (test.AtMost) {
      EXPECT_LE(delta.size(), test.AtMost);
    }
  }
}

TEST(DeltaRoundTrip, TheHeaderNamesBothVersions) {
  const std::string old = RandomBytes(1000, 7), now = RandomBytes(1200, 8);
  const std::string delta = Encode(old, now);
  const auto source = MemoryZipSource(delta);
  // The header is read from the delta's start over its whole length. It must give back both sizes
  // and both SHA-256 digests exactly as they were encoded.
  const TDeltaHeader header = ReadDeltaHeader(*source, 0, delta.size());
  EXPECT_EQ(header.OldSize, 1000u);
  EXPECT_EQ(header.NewSize, 1200u);
  EXPECT_EQ(header.OldSha256, Sha256Of(old));
  EXPECT_EQ(header.NewSha256, Sha256Of(now));
  EXPECT_EQ(delta.substr(0, 8), "CVLDELT1");
  // A delta inside a larger file is read at its place.
  const std::string around = "prefix" + delta + "suffix";
  const auto aroundSource = MemoryZipSource(around);
  TStringOutput output;
  ApplyDelta(*MemoryZipSource(old), *aroundSource, 6, delta.size(), output);
  EXPECT_EQ(output.Bytes, now);
}

TEST(DeltaRoundTrip, ProgressReachesTheNewSizeAndCancelStops) {
  const std::string old = RandomBytes(1 << 20, 9);
  // A change every 200 bytes across 1 MiB spreads work over the whole file, so the decoder reports
  // progress more than once.
  const std::string now = Scattered(old, 200, 10);
  const std::string delta = Encode(old, now);
  std::vector<std::uint64_t> heard;
  TStringOutput output;
  // The nullptr fills the cancel flag's place, which the second call below fills with &cancel.
  ApplyDelta(*MemoryZipSource(old), *MemoryZipSource(delta), 0, delta.size(), output, nullptr,
             [&](std::uint64_t done) { heard.push_back(done); });
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), now.size());
  // is_sorted accepts equal neighbours, so repeated reports of the same count pass, but a count
  // that goes back does not.
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

  std::atomic<bool> cancel{false};
  TStringOutput cancelled;
  EXPECT_THROW(ApplyDelta(*MemoryZipSource(old), *MemoryZipSource(delta), 0, delta.size(), cancelled, &cancel,
                          [&](std::uint64_t done) {
                            // The flag is raised from inside the progress callback once 300000
                            // bytes are reported. ApplyDelta must then stop with EDeltaError
                            // before writing the whole new file.
                            if (done >= 300000) cancel = true;
                          }),
               EDeltaError);
  EXPECT_LT(cancelled.Bytes.size(), now.size());
}

}  // namespace
}  // namespace cvl::test
