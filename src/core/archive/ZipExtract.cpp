#include "core/archive/ZipExtract.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "core/text/Text.h"
#include "core/archive/StagedUpdate.h"
#include "core/archive/UnpackStaging.h"
#include "core/archive/ZipFiles.h"
#include "core/archive/ZipPath.h"

namespace cvl {
namespace {

constexpr std::u16string_view kCannotUnpack = u"Cannot unpack %s: %s";

[[noreturn]] void Fail(std::u16string_view reason) { throw EZipError(std::u16string(reason)); }

constexpr std::u16string_view kCancelled = u"the unpack was cancelled";

// Decides every entry's place and refuses the archive before anything is written.
std::vector<TPlannedEntry> PlanEntries(IZipFiles& files, const TZipReader& reader, const std::u16string& target,
                                       std::uint64_t& total) {
  std::vector<TPlannedEntry> plan;
  TPlacePlanner places(files, target);
  total = 0;
  for (std::size_t i = 0; i < reader.Entries().size(); ++i) {
    const TZipEntry& entry = reader.Entries()[i];
    if (entry.IsLink) Fail(u"the archive holds a link \"" + entry.Name + u"\"");
    const auto parts = SafeEntryPath(entry.Name);
    if (parts.empty() && !entry.IsDirectory) Fail(u"an entry has no name");
    std::u16string path = places.Check(entry.Name, parts, entry.IsDirectory);
    if (!entry.IsDirectory) total += std::min<std::uint64_t>(entry.UncompressedSize, UINT64_MAX - total);
    plan.push_back({i, entry.IsDirectory, std::move(path), kNoStagedFile});
  }
  return plan;
}

// `entry` is the archive's first reader's: a thread's own reader shares its directory.
void StageEntry(IZipFiles& files, TZipReader& reader, const TStaging& staging, const TPlannedEntry& item,
                const TZipEntry& entry, const std::atomic<bool>* cancel) {
  const std::unique_ptr<TZipOutput> out = files.NewFile(staging.StagedFile(item.File));
  reader.ReadEntry(entry, [&out, cancel](std::string_view data) {
    StopIfCancelled(cancel, kCancelled);
    out->Write(data);
  });
  out->Close();
}

// Inflating is CPU work and writing small files is mostly waiting on the file system, so
// entries are staged by up to one thread per core, each with its own handle on the
// archive; the first failure stops them all and is raised as if staging were serial.
unsigned StagingThreads(std::size_t count) {
  constexpr unsigned kMostThreads = 4;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({count, cores, kMostThreads}));
}

void StageEntries(IZipFiles& files, TZipReader& reader, const std::u16string& archive,
                  const std::vector<const TPlannedEntry*>& staged, const TStaging& staging,
                  const std::atomic<bool>* cancel) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr firstError;
  std::mutex errorLock;
  auto work = [&](TZipReader& own) {
    try {
      for (std::size_t i = next++; i < staged.size() && !failed; i = next++) {
        StopIfCancelled(cancel, kCancelled);
        StageEntry(files, own, staging, *staged[i], reader.Entries()[staged[i]->Source], cancel);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(errorLock);
      if (!firstError) firstError = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < StagingThreads(staged.size()); ++t) {
      helpers.emplace_back([&] {
        std::unique_ptr<TZipReader> own;
        try {
          own = std::make_unique<TZipReader>(archive, reader);
        } catch (...) {
          return;  // the other threads carry on without this one
        }
        work(*own);
      });
    }
  } catch (const std::system_error&) {
    // No further thread can be started: the ones running do the work.
  }
  work(reader);
  for (std::thread& helper : helpers) helper.join();
  if (firstError) std::rethrow_exception(firstError);
}

void Unpack(IZipFiles& files, const std::u16string& archive, const std::u16string& target,
            const std::atomic<bool>* cancel) {
  TZipReader reader(archive);
  std::uint64_t total = 0;
  std::vector<TPlannedEntry> plan = PlanEntries(files, reader, target, total);
  StageAndPlace(
      files, target, plan, total,
      [&](const TStaging& staging, const std::vector<const TPlannedEntry*>& staged) {
        StageEntries(files, reader, archive, staged, staging, cancel);
      },
      cancel, kCancelled);
}

}  // namespace

void ExtractZipArchive(std::u16string_view archive, std::u16string_view targetDirectory,
                       const std::atomic<bool>* cancel) {
  ExtractZipArchive(archive, targetDirectory, PlatformZipFiles(), cancel);
}

void ExtractZipArchive(std::u16string_view archive, std::u16string_view targetDirectory, IZipFiles& files,
                       const std::atomic<bool>* cancel) {
  std::u16string reason;
  try {
    Unpack(files, std::u16string(archive), std::u16string(targetDirectory), cancel);
    return;
  } catch (const EZipError& error) {
    reason = error.Message();
  } catch (const std::bad_alloc&) {
    reason = u"out of memory";
  }
  throw EZipError(FormatText(kCannotUnpack, {archive, reason}));
}

}  // namespace cvl

namespace cvl {

void RecoverInterruptedUnpack(std::u16string_view targetDirectory) {
  RecoverInterruptedUnpack(targetDirectory, PlatformZipFiles());
}

void RecoverInterruptedUnpack(std::u16string_view targetDirectory, IZipFiles& files) {
  try {
    const std::u16string target(targetDirectory);
    for (const std::u16string& name : files.ListFolder(target)) {
      if (!name.starts_with(kStagingPrefix)) continue;
      const std::u16string folder = JoinPath(target, name);
      if (files.PathKind(folder) != TPathKind::Folder) continue;
      // Another process's unpack under way (two copies of the launcher, or the extractor
      // run by hand beside it) is no leftover.
      const TStaging staging(folder);
      if (!StagingInUse(files, staging)) RecoverStaging(files, target, staging);
    }
  } catch (...) {
    // A folder that cannot be listed: nothing to put right in it now, the next start tries again.
  }
}

}  // namespace cvl
