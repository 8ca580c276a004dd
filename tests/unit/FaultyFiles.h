// The platform's file layer with a fault put in: a process that dies at a chosen call,
// or a move that fails once as a file held open would. For the tests of updates that
// must leave the client folder whole whatever happens.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/ZipFiles.h"
#include "core/archive/ZipReader.h"

namespace cvl::test {

struct TKilled {};

// The platform's file layer, stopping for good at the call numbered `StopAt` (every call
// that changes the disk counts, file writes included), and failing the move numbered
// `FailMove` once, as a file held open would.
class TFaultyFiles final : public IZipFiles {
 public:
  long StopAt = -1;
  long FailMove = -1;
  std::atomic<long> Calls{0};
  std::atomic<long> Moves{0};

  TPathKind PathKind(const std::u16string& path) override { return FFiles.PathKind(path); }
  bool CreateFolder(const std::u16string& path) override {
    Step();
    return FFiles.CreateFolder(path);
  }
  void MovePath(const std::u16string& from, const std::u16string& to) override {
    Step();
    if (Moves++ == FailMove) throw EZipError(u"\"" + to + u"\" cannot be put in place: held open");
    FFiles.MovePath(from, to);
  }
  bool RemovePath(const std::u16string& path) noexcept override {
    return !Dead() && FFiles.RemovePath(path);
  }
  void RemoveTree(const std::u16string& path) noexcept override {
    if (!Dead()) FFiles.RemoveTree(path);
  }
  std::uint64_t FreeSpace(const std::u16string& path) override { return FFiles.FreeSpace(path); }
  std::vector<std::u16string> ListFolder(const std::u16string& path) override { return FFiles.ListFolder(path); }
  std::unique_ptr<TZipOutput> NewFile(const std::u16string& path) override {
    Step();
    return std::make_unique<TOutput>(*this, FFiles.NewFile(path));
  }
  std::unique_ptr<TZipSource> OpenSource(const std::u16string& path) override { return FFiles.OpenSource(path); }

 private:
  class TOutput final : public TZipOutput {
   public:
    TOutput(TFaultyFiles& owner, std::unique_ptr<TZipOutput> out) : FOwner(owner), FOut(std::move(out)) {}
    void Write(std::string_view data) override {
      FOwner.Step();
      FOut->Write(data);
    }
    void Flush() override {
      FOwner.Step();
      FOut->Flush();
    }
    void Close() override {
      FOwner.Step();
      FOut->Close();
    }

   private:
    TFaultyFiles& FOwner;
    std::unique_ptr<TZipOutput> FOut;
  };

  // A removal counts as a step too, but it never raises.
  bool Dead() {
    const long call = Calls++;
    return StopAt >= 0 && call >= StopAt;
  }
  void Step() {
    if (Dead()) throw TKilled{};
  }

  IZipFiles& FFiles = PlatformZipFiles();
};

}  // namespace cvl::test
