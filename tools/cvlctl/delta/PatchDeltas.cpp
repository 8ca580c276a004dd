#include "delta/PatchDeltas.h"

#include "core/archive/ZipReader.h"
#include "core/delta/ContentStore.h"
#include "core/delta/DeltaArchive.h"
#include "core/delta/DeltaDecoder.h"
#include "core/delta/DeltaEncoder.h"
#include "core/text/Text.h"
#include "files/CoreFiles.h"
#include "files/StagedFile.h"
#include "release/ReleaseArchive.h"
#include "store/StoreObjects.h"
#include "ToolSupport.h"

namespace cvl {
namespace {

// A delta goes into the archive only when it is clearly smaller than the whole file:
// below this share of the file's deflated form.
constexpr std::uint64_t kDeltaShareDivisor = 2;

[[noreturn]] void Unreadable(const std::string& path, const Exception& error) {
  throw EBadInput(u"cannot make the delta of " + ShownPath(path) + u": " + error.Message());
}

// The old version of a file, whole in a scratch file beside the archive; nullopt when
// the store does not hold it whole.
std::unique_ptr<TStagedFile> OldVersion(const std::string& root, const TPatchFile& file, const std::string& scratch,
                                        TSha256Digest& sha256) {
  if (file.BeforePath) {
    sha256 = HashFiles({{file.Name, *file.BeforePath, TOsFile::OpenForReading(*file.BeforePath).Size()}}).front();
    return nullptr;
  }
  const TManifestFile& before = *file.Before;
  const std::string object = StoreObjectPathIn(root, before.Sha256);
  if (!ObjectLengthFits(object, before.Size)) return nullptr;
  auto old = std::make_unique<TStagedFile>(scratch);
  try {
    TFileSource source(object);
    TStagedOutput output(*old);
    InflateChecked(source, 0, source.Size(), before.Size, before.Sha256, output);
  } catch (const EDeltaError&) {
    return nullptr;  // a damaged object: the version is not in the store
  } catch (const EZipError&) {
    return nullptr;
  }
  old->CloseScratch();
  sha256 = before.Sha256;
  return old;
}

class TPatchDeltaWriter {
 public:
  TPatchDeltaWriter(const std::string& root, TStagedFile& archive)
      : FRoot(root), FArchive(archive), FOutput(archive) {}

  TPatchDeltaReport Write(const std::vector<TPatchFile>& files) {
    TDeltaArchiveWriter writer(FOutput, static_cast<std::uint32_t>(files.size()));
    for (const TPatchFile& file : files) {
      try {
        Add(writer, file);
      } catch (const EZipError& error) {
        Unreadable(file.Path, error);
      } catch (const EDeltaError& error) {
        Unreadable(file.Path, error);
      }
    }
    writer.Finish();
    FArchive.Finish();
    FReport.Size = FArchive.Position();
    return FReport;
  }

 private:
  void Add(TDeltaArchiveWriter& writer, const TPatchFile& file) {
    TFileSource whole(StoreObjectPathIn(FRoot, file.Sha256));
    if (!file.Before && !file.BeforePath) {
      AddWhole(writer, file, whole);
      return;
    }
    TSha256Digest oldSha256{};
    const std::unique_ptr<TStagedFile> scratchOld = OldVersion(FRoot, file, FArchive.Target() + ".old", oldSha256);
    if (!scratchOld && !file.BeforePath) {
      FReport.NoBase.push_back(file.Name);
      AddWhole(writer, file, whole);
      return;
    }
    TFileSource oldFile(scratchOld ? scratchOld->TemporaryPath() : *file.BeforePath);
    TFileSource newFile(file.Path);
    TStagedFile delta(FArchive.Target() + ".part");
    TStagedOutput deltaOutput(delta);
    const std::uint64_t length =
        EncodeDelta({oldFile, oldSha256}, {newFile, file.Sha256}, deltaOutput, Utf8ToUtf16(FArchive.Target()),
                    Utf8ToUtf16(StagedFileSuffix()));
    delta.CloseScratch();
    if (length * kDeltaShareDivisor >= whole.Size()) {
      ++FReport.NotSmaller;
      AddWhole(writer, file, whole);
      return;
    }
    // The delta must rebuild the very file the store holds; one that does not (the file
    // changed while it was read) goes whole.
    TFileSource deltaFile(delta.TemporaryPath());
    try {
      TDiscardOutput rebuilt;
      ApplyDelta(oldFile, deltaFile, 0, deltaFile.Size(), rebuilt);
    } catch (const EDeltaError&) {
      FReport.Refused.push_back(file.Name);
      AddWhole(writer, file, whole);
      return;
    }
    writer.Add(file.Name, TDeltaEntryKind::Delta, file.Size, file.Sha256, deltaFile);
    ++FReport.Deltas;
  }

  void AddWhole(TDeltaArchiveWriter& writer, const TPatchFile& file, TFileSource& object) {
    writer.Add(file.Name, TDeltaEntryKind::Whole, file.Size, file.Sha256, object);
    ++FReport.Whole;
  }

  const std::string& FRoot;
  TStagedFile& FArchive;
  TStagedOutput FOutput;
  TPatchDeltaReport FReport;
};

}  // namespace

TPatchDeltaReport WritePatchDeltas(const std::string& root, const std::vector<TPatchFile>& files, TStagedFile& archive) {
  return TPatchDeltaWriter(root, archive).Write(files);
}

}  // namespace cvl
