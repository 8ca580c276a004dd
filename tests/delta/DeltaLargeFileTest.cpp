// A file above 4 GiB, old and new both sparse with a few changes on either side of the
// 4 GiB mark: positions are 64-bit all the way. The files are checked against their
// model (zeros but for a few pieces) rather than read once more.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DeltaTestSupport.h"
#include "core/text/Text.h"

namespace cvl::test {
namespace {

constexpr std::uint64_t k4GiB = 4ull << 30;

using TPieces = std::vector<std::pair<std::uint64_t, std::string>>;

// The bytes [at, at + size) of a file of zeros but for `pieces`.
void ModelBytes(const TPieces& pieces, std::uint64_t at, std::size_t size, std::string& out) {
  out.assign(size, '\0');
  for (const auto& [start, bytes] : pieces) {
    const std::uint64_t from = std::max(start, at), to = std::min(start + bytes.size(), at + size);
    if (from < to) out.replace(from - at, to - from, bytes, from - start, to - from);
  }
}

// The output compared with the expected file as it comes, never held.
class TCheckingOutput final : public TZipOutput {
 public:
  TCheckingOutput(const TPieces& pieces, std::uint64_t size) : FPieces(pieces), FSize(size) {}
  void Write(std::string_view data) override {
    if (Written + data.size() > FSize) {
      Matches = false;
      return;
    }
    ModelBytes(FPieces, Written, data.size(), FExpected);
    if (FExpected != data) Matches = false;
    Written += data.size();
  }
  void Flush() override {}
  void Close() override {}
  std::uint64_t Written = 0;
  bool Matches = true;

 private:
  const TPieces& FPieces;
  const std::uint64_t FSize;
  std::string FExpected;
};

class DeltaLargeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    FFolder = std::filesystem::temp_directory_path() /
              ("cvl-delta-large-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(FFolder);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  // A sparse file of `size` bytes, zeros but for `pieces` at their positions; false when
  // the file system cannot hold it.
  bool MakeSparse(const std::filesystem::path& path, std::uint64_t size,
                  const TPieces& pieces) {
    std::error_code error;
    { std::ofstream(path, std::ios::binary); }
    std::filesystem::resize_file(path, size, error);
    if (error) return false;
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (const auto& [at, bytes] : pieces) {
      file.seekp(static_cast<std::streamoff>(at));
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    file.close();
    return !file.fail();
  }

  static TSha256Digest ModelSha256(const TPieces& pieces, std::uint64_t size) {
    const auto hash = CreateSha256();
    std::string piece;
    for (std::uint64_t at = 0; at < size;) {
      ModelBytes(pieces, at, static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, size - at)), piece);
      hash->Update(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size());
      at += piece.size();
    }
    return hash->Finish();
  }

  std::filesystem::path FFolder;
};

TEST_F(DeltaLargeFile, ChangesAboveFourGiBRoundTrip) {
  const std::uint64_t oldSize = k4GiB + 300000;
  const std::string early = RandomBytes(70000, 21), late = RandomBytes(50000, 22), inserted = RandomBytes(3000, 23);
  const std::string changed = RandomBytes(16, 24);
  // New: the same, with bytes inserted across the 4 GiB mark (pushing what follows on)
  // and a few changed far above it.
  const std::uint64_t insertAt = k4GiB - 1000;
  const TPieces oldPieces = {{1ull << 30, early}, {k4GiB + 100000, late}};
  const TPieces newPieces = {
      {1ull << 30, early}, {insertAt, inserted}, {k4GiB + 100000 + inserted.size(), late}, {k4GiB + 250000, changed}};
  const auto oldPath = FFolder / "old", newPath = FFolder / "new", deltaPath = FFolder / "delta";
  if (!MakeSparse(oldPath, oldSize, oldPieces) || !MakeSparse(newPath, oldSize + inserted.size(), newPieces)) {
    GTEST_SKIP() << "the file system here holds no sparse file of 4 GiB";
  }

  const auto oldFile = OpenZipSource(oldPath.u16string());
  const auto newFile = OpenZipSource(newPath.u16string());
  {
    TOutputFile delta(deltaPath.u16string());
    EncodeDelta({*oldFile, {}}, {*newFile, ModelSha256(newPieces, newFile->Size())}, delta);
    delta.Close();
  }
  // The changes, not the zeros around them, make the delta.
  EXPECT_LT(std::filesystem::file_size(deltaPath), 8u << 20);

  const auto delta = OpenZipSource(deltaPath.u16string());
  TCheckingOutput output(newPieces, newFile->Size());
  ApplyDelta(*oldFile, *delta, 0, delta->Size(), output);
  EXPECT_EQ(output.Written, newFile->Size());
  EXPECT_TRUE(output.Matches);
}

}  // namespace
}  // namespace cvl::test
