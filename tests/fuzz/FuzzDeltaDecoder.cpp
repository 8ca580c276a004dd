// Any bytes applied as a delta to a small old file either build a file of exactly the
// declared new size or raise EDeltaError, never writing past that size. The input is
// taken as the old file's length (one byte) and then the delta, so the fuzzer reaches
// deltas whose old size agrees.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/delta/DeltaDecoder.h"

namespace {

class TCountingOutput final : public cvl::TZipOutput {
 public:
  void Write(std::string_view data) override { Written += data.size(); }
  void Flush() override {}
  void Close() override {}
  std::uint64_t Written = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string old(data[0], 'o');
  const std::string delta(reinterpret_cast<const char*>(data + 1), size - 1);
  std::uint64_t declared = 0;
  TCountingOutput output;
  try {
    const auto deltaSource = cvl::MemoryZipSource(delta);
    declared = cvl::ReadDeltaHeader(*deltaSource, 0, delta.size()).NewSize;
    // A delta may declare any size; the fuzzer only follows the small ones.
    if (declared > (1u << 20)) return 0;
    const auto oldSource = cvl::MemoryZipSource(old);
    cvl::ApplyDelta(*oldSource, *deltaSource, 0, delta.size(), output);
    if (output.Written != declared) __builtin_trap();
  } catch (const cvl::EDeltaError&) {
  }
  if (output.Written > declared) __builtin_trap();
  return 0;
}
