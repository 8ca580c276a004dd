// The kit's files as the core's readers and writers take them (core/archive/ZipFiles.h):
// a file open for reading as a source read by position, a staged file as an output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/archive/ZipFiles.h"
#include "files/ReleaseFiles.h"
#include "files/StagedFile.h"

namespace cvl {

// A file read by position; a read past its end raises EZipError naming the file.
class TFileSource final : public TZipSource {
 public:
  explicit TFileSource(const std::string& path) : FFile(TOsFile::OpenForReading(path)), FSize(FFile.Size()) {}
  std::uint64_t Size() const override { return FSize; }
  void ReadAt(std::uint64_t offset, char* bytes, std::size_t size) override;

 private:
  TOsFile FFile;
  std::uint64_t FSize;
};

// Writes into a staged file; its owner finishes it and puts it in place.
class TStagedOutput final : public TZipOutput {
 public:
  explicit TStagedOutput(TStagedFile& file) : FFile(file) {}
  void Write(std::string_view data) override { FFile.Write(data); }
  void Flush() override {}
  void Close() override {}

 private:
  TStagedFile& FFile;
};

// Counts what it is given and keeps nothing: for checking a stream by inflating it.
class TDiscardOutput final : public TZipOutput {
 public:
  void Write(std::string_view data) override { FWritten += data.size(); }
  void Flush() override {}
  void Close() override {}
  std::uint64_t Written() const { return FWritten; }

 private:
  std::uint64_t FWritten = 0;
};

}  // namespace cvl
