// Damaged and hostile deltas are refused with EDeltaError, and none makes the decoder
// write more than the new size, read outside its files or run on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeltaTestSupport.h"

namespace cvl::test {
namespace {

// A hand-made delta: new = old[0, 500) + "INSERTED" + old[600, 1000).
struct THandMade {
  // A fixed 1000-byte old file.
  std::string Old = RandomBytes(1000, 11);
  // 908 bytes: 500 + 8 + 400.
  std::string New = Old.substr(0, 500) + "INSERTED" + Old.substr(600);
  // Copy 500 and insert 8, then move the old position by 100, from 500 to 600; then copy the last
  // 400, ending at old 1000 and new 908.
  std::string Control = Command(500, 8, 100) + Command(400, 0, 0);
  // One difference byte per copied byte, 500 + 400 = 900, all zero so the copies match the old
  // file.
  std::string Difference = std::string(900, '\0');
  std::string Extra = "INSERTED";
  TDeltaHeader Header;

  THandMade() {
    Header.OldSize = Old.size();
    Header.NewSize = New.size();
    Header.OldSha256 = Sha256Of(Old);
    Header.NewSha256 = Sha256Of(New);
  }
  // Built anew from the current fields on each call, so a fault can edit any field first.
  std::string Delta() const { return DeltaOf(Header, Deflate(Control), Deflate(Difference), Deflate(Extra)); }
};

// The outcome of applying: the refusal's reason, or "" when it was applied.
struct TOutcome {
  std::string Error;
  // The output's length when applying stopped, taken after a refusal too.
  std::size_t Written = 0;
};

TOutcome TryApply(const std::string& old, const std::string& delta) {
  TOutcome outcome;
  TStringOutput output;
  try {
    // Offset 0 and the full length: the delta fills its whole source. Only EDeltaError is caught,
    // so any other exception fails the test.
    ApplyDelta(*MemoryZipSource(old), *MemoryZipSource(delta), 0, delta.size(), output);
  } catch (const EDeltaError& error) {
    outcome.Error = error.what();
    // An empty Error means success, so a refusal with an empty message must not read as one.
    if (outcome.Error.empty()) outcome.Error = "(no reason)";
  }
  outcome.Written = output.Bytes.size();
  return outcome;
}

TEST(DeltaHostile, TheHandMadeDeltaIsApplied) {
  const THandMade made;
  TStringOutput output;
  // The unedited delta rebuilds the new file byte for byte.
  ApplyDelta(*MemoryZipSource(made.Old), *MemoryZipSource(made.Delta()), 0, made.Delta().size(), output);
  EXPECT_EQ(output.Bytes, made.New);
}

TEST(DeltaHostile, EveryFaultIsRefusedWithoutWritingPastTheNewSize) {
  struct TFault {
    const char* Name;
    std::function<std::string(THandMade&)> Make;
    const char* Reason;  // a part of the message
  };
  // Builds the delta from whatever fields the fault has edited.
  const auto streams = [](THandMade& m) { return m.Delta(); };
  // Ten 0xFF bytes and then 0x01: an eleven-byte number put before the commands.
  std::string elevenBytes(10, '\xFF');
  elevenBytes += '\x01';
  const std::vector<TFault> faults = {
      {"a copy past the old file's end", [&](THandMade& m) { m.Control = Command(500, 8, 100) + Command(401, 0, 0); m.Header.NewSize++; m.Difference += '\0'; return streams(m); }, "outside the old file"},
      {"a seek past the old file's end", [&](THandMade& m) { m.Control = Command(500, 8, 501) + Command(400, 0, 0); return streams(m); }, "seeks outside"},
      {"a seek before the old file's start", [&](THandMade& m) { m.Control = Command(500, 8, -601) + Command(400, 0, 0); return streams(m); }, "seeks outside"},
      {"an insert past the new size", [&](THandMade& m) { m.Control = Command(500, 409, 100); m.Extra.append(401, 'x'); return streams(m); }, "past the new size"},
      {"a copy past the new size", [&](THandMade& m) { m.Control = Command(500, 8, 100) + Command(401, 0, 0); m.Old += 'z'; m.Header.OldSize++; m.Difference += '\0'; return streams(m); }, "past the new size"},
      {"a new size smaller than the commands", [&](THandMade& m) { m.Header.NewSize -= 1; return streams(m); }, "past the new size"},
      {"a new size larger than the commands", [&](THandMade& m) { m.Header.NewSize += 1; return streams(m); }, "control stream ends early"},
      {"a command after the new size is reached", [&](THandMade& m) { m.Control += Command(0, 0, 0); return streams(m); }, "control stream runs on"},
      {"a difference stream that runs on", [&](THandMade& m) { m.Difference += '\0'; return streams(m); }, "difference stream runs on"},
      {"an extra stream that runs on", [&](THandMade& m) { m.Extra += 'x'; return streams(m); }, "extra stream runs on"},
      {"a difference stream that ends early", [&](THandMade& m) { m.Difference.pop_back(); return streams(m); }, "difference stream ends early"},
      {"an extra stream that ends early", [&](THandMade& m) { m.Extra.pop_back(); return streams(m); }, "extra stream ends early"},
      {"a control stream cut short", [&](THandMade& m) {
         std::string control = Deflate(m.Control);
         // Drops the last three bytes of the deflated control stream.
         control.resize(control.size() - 3);
         return DeltaOf(m.Header, control, Deflate(m.Difference), Deflate(m.Extra));
       }, "control stream is cut short"},
      {"an extra stream cut short", [&](THandMade& m) {
         std::string extra = Deflate(m.Extra);
         // Drops the last byte of the deflated extra stream.
         extra.resize(extra.size() - 1);
         return DeltaOf(m.Header, Deflate(m.Control), Deflate(m.Difference), extra);
       }, "extra stream is cut short"},
      {"bytes after a stream's end", [&](THandMade& m) { return DeltaOf(m.Header, Deflate(m.Control) + "xy", Deflate(m.Difference), Deflate(m.Extra)); }, "control stream has bytes after its end"},
      {"a damaged stream", [&](THandMade& m) {
         std::string difference = Deflate(m.Difference);
         // Overwrites the first byte of the deflated difference stream.
         difference[0] = '\x01';
         return DeltaOf(m.Header, Deflate(m.Control), difference, Deflate(m.Extra));
       }, "difference stream is damaged"},
      {"two empty commands in a row", [&](THandMade& m) { m.Control = Command(0, 0, 10) + Command(0, 0, 90) + Command(500, 8, 0) + Command(400, 0, 0); return streams(m); }, "repeats empty commands"},
      {"a number of eleven bytes", [&](THandMade& m) { m.Control = elevenBytes + m.Control; return streams(m); }, "too large"},
      {"a number over 64 bits", [&](THandMade& m) { m.Control = std::string(9, '\xFF') + '\x02' + m.Control; return streams(m); }, "too large"},
      {"a copy of 2^64 - 1 bytes", [&](THandMade& m) { m.Control = std::string(9, '\xFF') + '\x01' + m.Control; return streams(m); }, "past the new size"},
      {"a seek of -2^63", [&](THandMade& m) { m.Control = Command(500, 8, INT64_MIN) + Command(400, 0, 0); return streams(m); }, "seeks outside"},
      {"the wrong new hash", [&](THandMade& m) { m.Header.NewSha256[5] ^= 1; return streams(m); }, "not the expected one"},
      {"the wrong old size", [&](THandMade& m) { m.Header.OldSize += 1; return streams(m); }, "not of the size"},
      {"no magic", [&](THandMade& m) { std::string d = streams(m); d[7] = '2'; return d; }, "no delta"},
      {"shorter than a header", [&](THandMade& m) { return streams(m).substr(0, 111); }, "shorter than its header"},
      {"stream lengths past the delta's end", [&](THandMade& m) { std::string d = streams(m); d.pop_back(); return d; }, "reach past its end"},
      {"bytes after the streams", [&](THandMade& m) { return streams(m) + "x"; }, "bytes after its streams"},
      {"stream lengths that overflow when summed", [&](THandMade& m) {
         std::string d = streams(m);
         // A stream length near 2^64 written into header bytes 96 to 103, so summing it with the
         // other lengths wraps around.
         const std::uint64_t huge = ~std::uint64_t{0} - 5;
         for (int i = 0; i < 8; ++i) d[96 + i] = static_cast<char>((huge >> (8 * i)) & 0xFF);
         return d;
       }, "reach past its end"},
      {"a huge new size of zeros", [&](THandMade& m) {
         // A bomb: the difference stream inflates to far more than the copy needs.
         m.Header.NewSize = 908;
         // 20 MiB of zeros against a 908-byte file whose copies need only 900.
         m.Difference = std::string(20 << 20, '\0');
         return streams(m);
       }, "difference stream runs on"},
  };
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    // A fresh hand-made delta per fault, because each Make edits the one it is given.
    THandMade made;
    const std::string delta = fault.Make(made);
    const TOutcome outcome = TryApply(made.Old, delta);
    // The reason only has to appear somewhere in the message.
    EXPECT_NE(outcome.Error.find(fault.Reason), std::string::npos) << outcome.Error;
    // Checked against the new size after the fault's edits: output written before the refusal
    // stays within it.
    EXPECT_LE(outcome.Written, made.Header.NewSize);
  }
}

// Flipping any one byte of a real delta never gets past the checks unnoticed: it is
// refused, or (in the header's old hash, which the caller checks) builds the same file.
TEST(DeltaHostile, AnyFlippedByteIsCaught) {
  const std::string old = RandomBytes(3000, 12);
  // 2815 bytes: 1000 kept, 15 new, 1800 kept, with one later byte's case bit changed.
  std::string now = old.substr(0, 1000) + "a few new bytes" + old.substr(1200);
  now[2500] ^= 0x20;
  const std::string delta = Encode(old, now);
  for (std::size_t at = 0; at < delta.size(); ++at) {
    if (at >= 24 && at < 56) continue;  // the old version's hash
    std::string damaged = delta;
    // XOR 0x41 changes two bits, so the byte always differs from before.
    damaged[at] = static_cast<char>(damaged[at] ^ 0x41);
    SCOPED_TRACE(at);
    const TOutcome outcome = TryApply(old, damaged);
    // Every position outside the old hash must be refused.
    EXPECT_FALSE(outcome.Error.empty());
    // Even a refused delta writes no more than the new file's size.
    EXPECT_LE(outcome.Written, now.size());
  }
}

}  // namespace
}  // namespace cvl::test
