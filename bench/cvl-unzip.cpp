// The core's ZIP extractor as a command-line program, so that it can be timed against
// other unpackers and any archive can be tried against the platform's file layer (under
// Wine too, as cvl-unzip.exe):
//   cvl-unzip ARCHIVE TARGET-FOLDER   unpacks, whole or not at all
//   cvl-unzip --list ARCHIVE          the entries as the reader sees them: size, name
//   cvl-unzip --recover FOLDER        puts right what an interrupted unpack left there
//   cvl-unzip --hold-at WHAT:N MARKER ARCHIVE TARGET-FOLDER
//                                     for the tests that kill an unpack at a chosen instant:
//                                     unpacks, but before the Nth step of one kind (staged:
//                                     a file written into the staging folder; set-aside: an
//                                     older copy moved aside; placed: a staged file moved
//                                     into place) writes the file MARKER and waits to be
//                                     killed, so the instant cannot slip past a test
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/text/Text.h"
#include "core/archive/ZipExtract.h"
#include "core/archive/ZipReader.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cvl-unzip ARCHIVE TARGET-FOLDER | --list ARCHIVE | --recover FOLDER\n"
               "       cvl-unzip --hold-at staged|set-aside|placed:N MARKER ARCHIVE TARGET-FOLDER\n");
  return 2;
}

std::u16string LastName(const std::u16string& path) {
  std::size_t start = path.size();
  while (start > 0 && !cvl::IsPathSeparator(path[start - 1])) --start;
  return path.substr(start);
}

bool AllDigits(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

enum class THoldStep { Staged, SetAside, Placed };

// The platform's file layer, holding the unpack before the Nth step of one kind. The
// staging folder names staged files by number and older copies "b" + number.
class THoldingFiles final : public cvl::IZipFiles {
 public:
  THoldingFiles(THoldStep step, long long count, std::u16string marker)
      : FStep(step), FCount(count), FMarker(std::move(marker)) {}

  cvl::TPathKind PathKind(const std::u16string& path) override { return Files().PathKind(path); }
  bool CreateFolder(const std::u16string& path) override { return Files().CreateFolder(path); }
  void MovePath(const std::u16string& from, const std::u16string& to) override {
    const std::u16string target = LastName(to);
    if (target.size() > 1 && target[0] == u'b' && AllDigits(std::u16string_view(target).substr(1))) {
      Step(THoldStep::SetAside);
    } else if (AllDigits(LastName(from)) && !AllDigits(target)) {
      Step(THoldStep::Placed);
    }
    Files().MovePath(from, to);
  }
  bool RemovePath(const std::u16string& path) noexcept override { return Files().RemovePath(path); }
  void RemoveTree(const std::u16string& path) noexcept override { Files().RemoveTree(path); }
  std::uint64_t FreeSpace(const std::u16string& path) override { return Files().FreeSpace(path); }
  std::vector<std::u16string> ListFolder(const std::u16string& path) override { return Files().ListFolder(path); }
  std::unique_ptr<cvl::TZipOutput> NewFile(const std::u16string& path) override {
    if (AllDigits(LastName(path))) Step(THoldStep::Staged);
    return Files().NewFile(path);
  }
  std::unique_ptr<cvl::TZipSource> OpenSource(const std::u16string& path) override {
    return Files().OpenSource(path);
  }

 private:
  static cvl::IZipFiles& Files() { return cvl::PlatformZipFiles(); }

  void Step(THoldStep step) {
    if (step != FStep || ++FSeen != FCount) return;
    Files().NewFile(FMarker)->Close();
    // Killed here; a test that forgot to kill finds the unpack failed after a while.
    std::this_thread::sleep_for(std::chrono::minutes(10));
    std::_Exit(3);
  }

  const THoldStep FStep;
  const long long FCount;
  const std::u16string FMarker;
  std::atomic<long long> FSeen{0};  // staging writes on several threads
};

std::unique_ptr<THoldingFiles> HoldingFiles(const std::u16string& holdAt, const std::u16string& marker) {
  const auto colon = holdAt.find(u':');
  const std::u16string_view number = std::u16string_view(holdAt).substr(colon == std::u16string::npos ? 0 : colon + 1);
  if (colon == std::u16string::npos || !AllDigits(number) || number.size() > 9) return nullptr;
  const std::u16string what = holdAt.substr(0, colon);
  const long long count = std::stoll(cvl::Utf16ToUtf8(std::u16string(number)));
  if (what == u"staged") return std::make_unique<THoldingFiles>(THoldStep::Staged, count, marker);
  if (what == u"set-aside") return std::make_unique<THoldingFiles>(THoldStep::SetAside, count, marker);
  if (what == u"placed") return std::make_unique<THoldingFiles>(THoldStep::Placed, count, marker);
  return nullptr;
}

int Run(const std::vector<std::u16string>& args) {
  try {
    if (args.size() == 2 && args[0] == u"--list") {
      const cvl::TZipReader reader(args[1]);
      for (const cvl::TZipEntry& entry : reader.Entries()) {
        std::printf("%llu\t%s%s\n", static_cast<unsigned long long>(entry.UncompressedSize),
                    cvl::Utf16ToUtf8(entry.Name).c_str(), entry.IsDirectory && !entry.Name.ends_with(u'/') ? "/" : "");
      }
    } else if (args.size() == 2 && args[0] == u"--recover") {
      cvl::RecoverInterruptedUnpack(args[1]);
    } else if (args.size() == 5 && args[0] == u"--hold-at") {
      const std::unique_ptr<THoldingFiles> files = HoldingFiles(args[1], args[2]);
      if (!files) return Usage();
      cvl::ExtractZipArchive(args[3], args[4], *files);
    } else if (args.size() == 2 && !args[0].starts_with(u"--")) {
      cvl::ExtractZipArchive(args[0], args[1]);
    } else {
      return Usage();
    }
  } catch (const cvl::Exception& error) {
    std::fprintf(stderr, "%s\n", cvl::Utf16ToUtf8(error.Message()).c_str());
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
