// The core's binary delta on the command line, to make and apply deltas by hand, to check
// them against other tools and to time them:
//   cvl-delta encode OLD NEW DELTA   writes the delta that turns OLD into NEW
//   cvl-delta apply OLD DELTA NEW    builds NEW from OLD and DELTA, checked against the
//                                    delta's hashes; NEW appears only when it is whole
//   cvl-delta info DELTA             the header: sizes, hashes, the streams' lengths
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/archive/ZipFiles.h"
#include "core/archive/ZipReader.h"
#include "core/crypto/EcdsaP256.h"
#include "core/delta/DeltaDecoder.h"
#include "core/delta/DeltaEncoder.h"
#include "core/delta/DeltaFormat.h"
#include "core/text/Text.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cvl-delta encode OLD NEW DELTA\n"
               "       cvl-delta apply OLD DELTA NEW\n"
               "       cvl-delta info DELTA\n");
  return 2;
}

cvl::TSha256Digest FileSha256(cvl::TZipSource& file) {
  const std::unique_ptr<cvl::TSha256> hash = cvl::CreateSha256();
  std::vector<char> piece(1 << 20);
  for (std::uint64_t at = 0; at < file.Size();) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), file.Size() - at));
    file.ReadAt(at, piece.data(), size);
    hash->Update(reinterpret_cast<const std::uint8_t*>(piece.data()), size);
    at += size;
  }
  return hash->Finish();
}

std::string Hex(const cvl::TSha256Digest& digest) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

// Writes `path` through a file beside it, renamed into place once `write` succeeded.
template <typename TWrite>
void WriteWhole(const std::u16string& path, TWrite write) {
  const std::u16string part = path + u".part";
  try {
    cvl::TOutputFile output(part);
    write(output);
    output.Close();
    cvl::MovePath(part, path);
  } catch (...) {
    cvl::RemovePath(part);
    throw;
  }
}

int Run(const std::vector<std::u16string>& args) {
  try {
    if (args.size() == 4 && args[0] == u"encode") {
      const auto oldFile = cvl::OpenZipSource(args[1]);
      const auto newFile = cvl::OpenZipSource(args[2]);
      const cvl::TDeltaFile oldDelta{*oldFile, FileSha256(*oldFile)};
      const cvl::TDeltaFile newDelta{*newFile, FileSha256(*newFile)};
      WriteWhole(args[3], [&](cvl::TZipOutput& output) { cvl::EncodeDelta(oldDelta, newDelta, output); });
    } else if (args.size() == 4 && args[0] == u"apply") {
      const auto oldFile = cvl::OpenZipSource(args[1]);
      const auto delta = cvl::OpenZipSource(args[2]);
      WriteWhole(args[3], [&](cvl::TZipOutput& output) { cvl::ApplyDelta(*oldFile, *delta, 0, delta->Size(), output); });
    } else if (args.size() == 2 && args[0] == u"info") {
      const auto delta = cvl::OpenZipSource(args[1]);
      const cvl::TDeltaHeader header = cvl::ReadDeltaHeader(*delta, 0, delta->Size());
      std::printf("old size %llu\nnew size %llu\nold sha256 %s\nnew sha256 %s\n"
                  "control %llu\ndifference %llu\nextra %llu\n",
                  static_cast<unsigned long long>(header.OldSize), static_cast<unsigned long long>(header.NewSize),
                  Hex(header.OldSha256).c_str(), Hex(header.NewSha256).c_str(),
                  static_cast<unsigned long long>(header.ControlLength),
                  static_cast<unsigned long long>(header.DifferenceLength),
                  static_cast<unsigned long long>(header.ExtraLength));
    } else {
      return Usage();
    }
  } catch (const cvl::Exception& error) {
    std::fprintf(stderr, "%s: %s\n", error.ClassName().c_str(), cvl::Utf16ToUtf8(error.Message()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(cvl::Utf8ToUtf16(argv[i]));
  return Run(args);
}
#endif
