/*
 * Maps content hashes and levels to paths in the store folder, and moves file contents through
 * zlib in 256 KiB pieces. DeflateFile compresses a whole source into an output. InflateChecked
 * decompresses one stream inside a larger source and checks the size and SHA-256 of what it writes
 * against the listed values. Bytes reach the output as they are produced, before the final checks.
 */
#include "core/delta/ContentStore.h"

#include <algorithm>
#include <vector>

#include <zlib.h>

#include "core/archive/ZipReader.h"
#include "core/crypto/Sha256Text.h"
#include "core/delta/DeltaFormat.h"
#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::size_t kChunk = 256 * 1024;

[[noreturn]] void Bad(std::u16string_view reason) { throw EDeltaError(std::u16string(reason)); }

}  // namespace

std::string StoreObjectPath(const TSha256Digest& sha256) {
  const std::string hex = DigestHex(sha256);
  // The first two hex digits name a subfolder: a digest whose hex starts "3f" lies under
  // kStoreFolder/3f/ with all 64 digits as its name.
  return std::string(kStoreFolder) + "/" + hex.substr(0, 2) + "/" + hex;
}

std::string LevelManifestPath(std::int32_t level) {
  return std::string(kStoreFolder) + "/level_" + std::to_string(level) + ".manifest";
}

// For 1 MiB, the bound is 1048576 + 1024 + 1024 = 1050624 bytes.
std::uint64_t StoreObjectBound(std::uint64_t size) {
  // zlib's stored blocks cost 5 bytes in 16 KiB at worst; a stream's frame 6 more.
  const std::uint64_t bound = size + size / 1024 + 1024;
  // Near the top of the range the sum wraps, and the bound then saturates at UINT64_MAX.
  return bound < size ? UINT64_MAX : bound;
}

std::uint64_t DeflateFile(TZipSource& input, TZipOutput& output) {
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) throw EZipError(u"the compressor cannot start");
  std::vector<char> in(kChunk);
  std::vector<char> out(kChunk);
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  const std::uint64_t size = input.Size();
  try {
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      if (stream.avail_in == 0 && read < size) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - read));
        input.ReadAt(read, in.data(), piece);
        read += piece;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(piece);
      }
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      // Z_FINISH is passed from the call that holds the last piece onwards, until deflate returns
      // Z_STREAM_END; an empty source finishes on the first call.
      result = deflate(&stream, read == size ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) throw EZipError(u"the compressor failed");
      const std::size_t produced = out.size() - stream.avail_out;
      output.Write(std::string_view(out.data(), produced));
      written += produced;
    }
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  deflateEnd(&stream);
  return written;
}

void InflateChecked(TZipSource& source, std::uint64_t offset, std::uint64_t length, std::uint64_t size,
                    const TSha256Digest& sha256, TZipOutput& output, const std::atomic<bool>* cancel,
                    const std::function<void(std::uint64_t)>& progress) {
  // Written as a subtraction so that offset + length cannot overflow.
  if (offset > source.Size() || length > source.Size() - offset) Bad(u"the stream runs past the file's end");
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) Bad(u"the decompressor cannot start");
  std::vector<char> in(kChunk);
  std::vector<char> out(kChunk);
  const std::unique_ptr<TSha256> hash = CreateSha256();
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  try {
    int result = Z_OK;
    while (result != Z_STREAM_END) {
      if (cancel != nullptr && cancel->load()) Bad(u"cancelled");
      if (stream.avail_in == 0) {
        if (read == length) Bad(u"the compressed data ends early");
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - read));
        source.ReadAt(offset + read, in.data(), piece);
        read += piece;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(piece);
      }
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      result = inflate(&stream, Z_NO_FLUSH);
      // Z_BUF_ERROR means only that no progress was made this round; the loop then feeds more
      // input, or stops as cut short when none is left.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) Bad(u"the compressed data is damaged");
      const std::size_t produced = out.size() - stream.avail_out;
      // Checked before writing, so no byte beyond the listed size reaches the output.
      if (produced > size - written) Bad(u"the file is longer than listed");
      output.Write(std::string_view(out.data(), produced));
      hash->Update(reinterpret_cast<const std::uint8_t*>(out.data()), produced);
      written += produced;
      if (progress && produced != 0) progress(written);
    }
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  // Read before inflateEnd: input left in zlib, or unread bytes of the range after Z_STREAM_END,
  // count as trailing data.
  const bool trailing = stream.avail_in != 0 || read != length;
  inflateEnd(&stream);
  if (trailing) Bad(u"bytes follow the compressed data");
  if (written != size) Bad(u"the file is shorter than listed");
  if (hash->Finish() != sha256) Bad(u"the file's SHA-256 is not the listed one");
}

}  // namespace cvl
