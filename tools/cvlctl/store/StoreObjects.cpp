/*
 * Fills the content store with one deflated object per distinct SHA-256 among the level's files,
 * using several threads. Each object is deflated to a staged file beside its name, inflated again
 * and compared with the expected size and digest, and only then moved into place. An object
 * already present is kept when its length is plausible and, for files marked Verify, when it
 * inflates correctly; otherwise it is rewritten. RemoveStoreLeftovers deletes staged files in the
 * store folder and its two-character subfolders.
 */
#include "store/StoreObjects.h"

#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/archive/ZipReader.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaFormat.h"
#include "core/text/Text.h"
#include "files/CoreFiles.h"
#include "files/ReleaseFiles.h"
#include "files/StagedFile.h"
#include "release/ReleaseArchive.h"
#include "ToolSupport.h"

namespace cvl {
namespace {

// The shortest zlib stream there is: header, an empty final block, checksum.
constexpr std::uint64_t kShortestStream = 8;

bool EndsWith(const std::string& text, const std::string& end) {
  // The text must be strictly longer than the ending, so a name that is only the suffix does not
  // match.
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void MakeFolderAt(const std::string& path) {
  MakeFolder(path);
  // Also catches a file or other entry already standing where the folder should be.
  if (KindOf(path) != TFileKind::Folder) throw EBadInput(ShownPath(path) + u" is no folder");
}

// Deflates the file beside the object's name, checks what was written, puts it in place.
std::uint64_t WriteObject(const std::string& object, const TStoreFile& file) {
  TStagedFile staged(object);
  {
    TFileSource source(file.Path);
    // A size that differs from the hashed size means the file changed after hashing, and nothing
    // is written.
    if (source.Size() != file.Size) {
      throw EBadInput(ShownPath(file.Path) + u" changed since it was read; nothing was published, run the release again");
    }
    TStagedOutput output(staged);
    try {
      DeflateFile(source, output);
    } catch (const EZipError& error) {
      throw EBadInput(u"cannot write " + ShownPath(object) + u": " + error.Message());
    }
  }
  staged.Finish();
  // Inflating the staged copy catches a file that changed during deflation, even when its size
  // stayed the same.
  if (const auto problem = ObjectProblem(staged.TemporaryPath(), file.Size, file.Sha256)) {
    throw EBadInput(ShownPath(file.Path) + u" changed while it was read (" + *problem +
                    u"); nothing was published, run the release again");
  }
  // The deflated length is read before the move and added to the report's WrittenBytes.
  const std::uint64_t length = TOsFile::OpenForReading(staged.TemporaryPath()).Size();
  staged.PutInPlace();
  return length;
}

}  // namespace

std::string StoreObjectPathIn(const std::string& root, const TSha256Digest& sha256) {
  return JoinPath(root, StoreObjectPath(sha256));
}

std::string LevelManifestPathIn(const std::string& root, std::int32_t level) {
  return JoinPath(root, LevelManifestPath(level));
}

bool ObjectLengthFits(const std::string& path, std::uint64_t size) {
  if (KindOfTarget(path) != TFileKind::File) return false;
  const std::uint64_t length = TOsFile::OpenForReading(path).Size();
  // A length from 8 bytes up to StoreObjectBound(size) passes; an empty or cut-off object fails
  // without being inflated.
  return length >= kShortestStream && length <= StoreObjectBound(size);
}

std::optional<std::u16string> ObjectProblem(const std::string& path, std::uint64_t size, const TSha256Digest& sha256) {
  if (KindOfTarget(path) != TFileKind::File) return u"missing";
  try {
    TFileSource source(path);
    TDiscardOutput output;
    // Inflates the whole file into a discarding output, checking against the expected size and
    // digest; delta and zip errors become the returned reason.
    InflateChecked(source, 0, source.Size(), size, sha256, output);
  } catch (const EDeltaError& error) {
    return error.Message();
  } catch (const EZipError& error) {
    return error.Message();
  }
  return std::nullopt;
}

TStoreReport PublishStoreObjects(const std::string& root, const std::vector<TStoreFile>& files) {
  // One job per distinct content; a content that a patch carries whole is checked in full.
  std::map<TSha256Digest, TStoreFile> distinct;
  for (const TStoreFile& file : files) {
    auto [at, added] = distinct.emplace(file.Sha256, file);
    // Duplicates keep the first file's path, but any Verify among them makes the object's check a
    // full one.
    if (!added) at->second.Verify = at->second.Verify || file.Verify;
  }
  // All folders are created serially before the threads start, so workers only write files.
  MakeFolderAt(JoinPath(root, kStoreFolder));
  std::vector<std::pair<std::string, const TStoreFile*>> jobs;
  for (const auto& [digest, file] : distinct) {
    const std::string object = StoreObjectPathIn(root, digest);
    MakeFolderAt(object.substr(0, object.rfind('/')));
    // The pointers into the map stay valid because the map is not changed after this loop.
    jobs.emplace_back(object, &file);
  }

  TStoreReport report;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr firstError;
  const auto work = [&] {
    try {
      // Each thread claims the next job index atomically, and every thread stops claiming once any
      // thread has failed.
      for (std::size_t i = next++; i < jobs.size() && !failed; i = next++) {
        const auto& [object, file] = jobs[i];
        // An entry that is present but fails the checks is counted as Replaced rather than
        // Written.
        const bool there = KindOf(object) != TFileKind::Missing;
        if (there && ObjectLengthFits(object, file->Size) &&
            (!file->Verify || !ObjectProblem(object, file->Size, file->Sha256))) {
          const std::lock_guard<std::mutex> guard(lock);
          ++report.Present;
          continue;
        }
        const std::uint64_t length = WriteObject(object, *file);
        const std::lock_guard<std::mutex> guard(lock);
        ++(there ? report.Replaced : report.Written);
        report.WrittenBytes += length;
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(lock);
      // Only the first exception is kept; the others are dropped once failed is set.
      if (!firstError) firstError = std::current_exception();
      failed = true;
    }
  };
  // For example, 8 workers and 3 jobs give 3 threads: the calling thread plus 2 helpers. With no
  // jobs one thread runs and finds nothing to do.
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(WorkerThreads(), std::max<std::size_t>(jobs.size(), 1)));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  // The error is rethrown only after every helper has joined, so no thread is still using the jobs
  // or the report.
  if (firstError) std::rethrow_exception(firstError);
  return report;
}

void RemoveStoreLeftovers(const std::string& root) {
  const std::string store = JoinPath(root, kStoreFolder);
  if (KindOf(store) != TFileKind::Folder) return;
  const std::string suffix = StagedFileSuffix();
  for (const TFolderEntry& entry : ListFolder(store)) {
    const std::string path = JoinPath(store, entry.Name);
    if (entry.Kind == TFileKind::File && EndsWith(entry.Name, suffix)) RemoveFile(path);
    // Only two-character subfolders are searched, one level deep.
    if (entry.Kind != TFileKind::Folder || entry.Name.size() != 2) continue;
    for (const TFolderEntry& inner : ListFolder(path)) {
      if (inner.Kind == TFileKind::File && EndsWith(inner.Name, suffix)) RemoveFile(JoinPath(path, inner.Name));
    }
  }
}

}  // namespace cvl
