/*
 * Finds the file version of a Windows program in its raw bytes. ReadHeaders checks the MZ and PE
 * headers, refuses libraries and non-executables, and collects the section table and the resource
 * directory's address. AtAddress turns an image address into file bytes through the sections.
 * FindEntry and Subdirectory walk the resource tree's type, name and language levels.
 * ReadVersionInfo reads the fixed file information from the data the language entry points to.
 * Every field is read through TFields, which throws EPeFile for a field outside its range, so any
 * damage ends as a reason in the message.
 */
#include "launcher/PeVersion.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "core/text/Text.h"

namespace cvl {
namespace {

constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint16_t kPe32 = 0x10B;
constexpr std::uint16_t kPe32Plus = 0x20B;
constexpr std::uint16_t kExecutableImage = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
constexpr std::uint16_t kLibrary = 0x2000;          // IMAGE_FILE_DLL
constexpr std::uint32_t kResourceDirectory = 2;     // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr std::uint32_t kVersionType = 16;          // RT_VERSION
constexpr std::uint32_t kVersionInfoName = 1;       // VS_VERSION_INFO
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// The fixed file information is 13 32-bit fields, 52 bytes, and valueLength must cover all of
// them.
constexpr std::size_t kFixedInfoSize = 13 * 4;
constexpr std::u16string_view kVersionInfoKey = u"VS_VERSION_INFO";

[[noreturn]] void Refuse(const std::string& why) { throw EPeFile(Utf8ToUtf16(why)); }

// Little-endian fields of a byte range, each read only when it lies inside the range.
class TFields {
 public:
  TFields(std::string_view bytes, const char* what) : FBytes(bytes), FWhat(what) {}

  std::size_t Size() const { return FBytes.size(); }

  // The test is split so nothing can overflow: at is first held to the length, then size is
  // compared with what remains. A plain at + size could wrap for an offset near 2^64 read from the
  // file.
  void Need(std::uint64_t at, std::uint64_t size) const {
    if (at > FBytes.size() || size > FBytes.size() - at) {
      Refuse(std::string(FWhat) + " ends before its fields (" + std::to_string(at + size) + " of " +
             std::to_string(FBytes.size()) + " bytes)");
    }
  }
  std::string_view Slice(std::uint64_t at, std::uint64_t size) const {
    Need(at, size);
    return FBytes.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(size));
  }
  std::uint16_t U16(std::uint64_t at) const {
    const std::string_view b = Slice(at, 2);
    // Assembled low byte first, so bytes 0x34 0x12 read as 0x1234.
    return static_cast<std::uint16_t>(Byte(b, 0) | Byte(b, 1) << 8);
  }
  std::uint32_t U32(std::uint64_t at) const {
    const std::string_view b = Slice(at, 4);
    return Byte(b, 0) | Byte(b, 1) << 8 | Byte(b, 2) << 16 | Byte(b, 3) << 24;
  }

 private:
  static std::uint32_t Byte(std::string_view bytes, std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

  std::string_view FBytes;
  const char* FWhat;
};

struct TSection {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t MappedSize = 0;  // of the section's bytes the file holds and the image maps
  std::uint32_t RawOffset = 0;
};

// The image's headers: where its sections lie and where its resources begin.
struct TImage {
  std::vector<TSection> Sections;
  std::uint32_t ResourceRva = 0;
  std::uint32_t ResourceSize = 0;
};

TImage ReadHeaders(const TFields& file) {
  // The 64-byte minimum covers the DOS header, whose field at 0x3C holds the offset of the PE
  // header.
  if (file.Size() < 64 || file.U16(0) != 0x5A4D) Refuse("is no Windows program (no MZ header)");
  const std::uint64_t pe = file.U32(0x3C);
  // pe is 64-bit, so pe + 24 cannot wrap. The 24 bytes are the 4-byte signature plus the 20-byte
  // file header, whose section count (+6), optional header size (+20) and characteristics (+22)
  // are read next.
  if (pe + 24 > file.Size() || file.U32(pe) != kPeSignature) Refuse("is no Windows program (no PE header)");
  const std::uint16_t sections = file.U16(pe + 6);
  const std::uint16_t optionalSize = file.U16(pe + 20);
  const std::uint16_t characteristics = file.U16(pe + 22);
  if ((characteristics & kLibrary) != 0) Refuse("is a library (DLL), not a program");
  if ((characteristics & kExecutableImage) == 0) Refuse("is no executable image (an object file?)");

  const std::uint64_t header = pe + 24;
  const std::uint16_t magic = file.U16(header);
  if (magic != kPe32 && magic != kPe32Plus) Refuse("has an optional header of no known kind");
  // The data directory count sits at 92 in a PE32 optional header and at 108 in PE32+, which has
  // wider fields before it. The 8-byte directories (address, size) follow the count.
  const std::uint64_t countAt = magic == kPe32 ? 92 : 108;
  const std::uint64_t directoriesAt = countAt + 4;
  TImage image;
  // The resource slot, index 2, is read only when both the declared header size and the directory
  // count reach it. For PE32 that means 96 + 24 = 120 bytes; for PE32+ it means 136. Otherwise
  // ResourceRva stays 0 and ReadPeFileVersion refuses with "no resources at all".
  if (optionalSize >= directoriesAt + 8 * (kResourceDirectory + 1) &&
      file.U32(header + countAt) > kResourceDirectory) {
    image.ResourceRva = file.U32(header + directoriesAt + 8 * kResourceDirectory);
    image.ResourceSize = file.U32(header + directoriesAt + 8 * kResourceDirectory + 4);
  }
  // The section table starts where the declared optional header ends, not after the directories.
  // Each 40-byte entry holds the virtual size at 8, the address at 12, the raw size at 16 and the
  // raw offset at 20. The whole table is checked before the loop.
  const std::uint64_t table = header + optionalSize;
  file.Need(table, std::uint64_t{sections} * 40);
  for (std::uint16_t i = 0; i < sections; ++i) {
    const std::uint64_t at = table + std::uint64_t{i} * 40;
    const std::uint32_t virtualSize = file.U32(at + 8);
    // Example: virtual size 0x1234 with raw size 0x1400 gives a mapped size of 0x1234. A virtual
    // size of 0 is taken as unset, and the raw size is used.
    const std::uint32_t rawSize = file.U32(at + 16);
    // Past its virtual size a section is not mapped; past its raw size the file holds
    // nothing of it (the image has zeros there).
    image.Sections.push_back({file.U32(at + 12), virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize,
                              file.U32(at + 20)});
  }
  return image;
}

// The file's bytes at the image address [rva, rva + size), which must lie inside one
// section's bytes in the file.
std::string_view AtAddress(const TFields& file, const TImage& image, std::uint32_t rva, std::uint32_t size,
                           const char* what) {
  // The first section holding the whole range wins, with the arithmetic in 64 bits. A range that
  // straddles two sections is refused even when they are adjacent: rva 0x2F00 of size 0x200 in a
  // section at 0x2000 mapping 0x1000 reaches 0x1100 past its start and is skipped.
  for (const TSection& section : image.Sections) {
    if (rva < section.VirtualAddress) continue;
    const std::uint64_t offset = std::uint64_t{rva} - section.VirtualAddress;
    if (offset + size > section.MappedSize) continue;
    const std::uint64_t at = std::uint64_t{section.RawOffset} + offset;
    // A section's raw bytes can claim more than a truncated file holds. This gives a reason naming
    // what was sought instead of Slice's generic one.
    if (at + size > file.Size()) Refuse(std::string("has its ") + what + " past the end of the file");
    return file.Slice(at, size);
  }
  Refuse(std::string("has its ") + what + " outside every section of the file");
}

// The target field of the entry with the numeric id `id` in the resource directory at
// `at` of the resource tree, or of its first entry when no id is given; nullopt when
// there is none. A target with the high bit set is a subdirectory, else a data entry.
std::optional<std::uint32_t> FindEntry(const TFields& tree, std::uint64_t at, std::optional<std::uint32_t> id) {
  // A directory is a 16-byte header with the counts of named and numbered entries at 12 and 14.
  // The 8-byte entries (name or id, target) follow it, named ones first. The sum is at most
  // 131070, so the size passed to Need cannot overflow.
  const std::uint32_t named = tree.U16(at + 12);
  const std::uint32_t numbered = tree.U16(at + 14);
  tree.Need(at + 16, std::uint64_t{named + numbered} * 8);
  for (std::uint32_t i = 0; i < named + numbered; ++i) {
    const std::uint64_t entry = at + 16 + std::uint64_t{i} * 8;
    const std::uint32_t name = tree.U32(entry);
    // With an id, entries whose name field has the high bit set (named entries) never match, and
    // only numeric ids are compared. Without an id, the first entry of any kind is taken, which
    // lets the language level accept whatever language is there.
    if (!id || ((name & kHighBit) == 0 && name == *id)) return tree.U32(entry + 4);
  }
  return std::nullopt;
}

std::uint64_t Subdirectory(std::uint32_t target, const char* level) {
  if ((target & kHighBit) == 0) {
    Refuse(std::string("has a damaged resource tree (a data entry where the ") + level + " directory should be)");
  }
  // The offset counts from the start of the resource tree, which is how every later tree field is
  // addressed.
  return target & ~kHighBit;
}

TFileVersion ReadVersionInfo(std::string_view block) {
  const TFields info(block, "the version resource");
  // The block opens with three 16-bit words (total length, value length, type), followed by the
  // UTF-16 key from byte 6.
  const std::uint16_t length = info.U16(0);
  const std::uint16_t valueLength = info.U16(2);
  // After this check the block is cut to the declared length, so no later field can be read from
  // bytes that follow the resource.
  if (length < 6 || length > block.size()) Refuse("has a damaged version resource (its length is wrong)");
  const TFields whole(block.substr(0, length), "the version resource");
  // The key is compared including its terminating zero: 15 characters plus the zero are 16 units
  // at bytes 6 to 37.
  for (std::size_t i = 0; i <= kVersionInfoKey.size(); ++i) {
    const char16_t expected = i < kVersionInfoKey.size() ? kVersionInfoKey[i] : u'\0';
    if (whole.U16(6 + 2 * i) != expected) Refuse("has a version resource that is no VS_VERSION_INFO");
  }
  if (valueLength == 0) Refuse("has a version resource without a fixed file version");
  if (valueLength < kFixedInfoSize) Refuse("has a damaged version resource (its fixed file information is short)");
  // The value starts after the key, padded to a 4-byte boundary: 6 + 2 * 16 = 38 rounds up to 40.
  const std::uint64_t value = (6 + 2 * (kVersionInfoKey.size() + 1) + 3) / 4 * 4;
  whole.Need(value, kFixedInfoSize);
  if (whole.U32(value) != kFixedInfoSignature) Refuse("has a damaged version resource (no VS_FIXEDFILEINFO signature)");
  // The file version's high and low halves follow the signature and the structure version. A high
  // half of 0x00010002 with a low half of 0x00030004 gives 1.2.3.4.
  const std::uint32_t high = whole.U32(value + 8);
  const std::uint32_t low = whole.U32(value + 12);
  TFileVersion version;
  version.Parts = {static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high & 0xFFFF),
                   static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low & 0xFFFF)};
  return version;
}

}  // namespace

TFileVersion ReadPeFileVersion(std::string_view bytes) {
  const TFields file(bytes, "the file");
  const TImage image = ReadHeaders(file);
  if (image.ResourceRva == 0 || image.ResourceSize == 0) Refuse("has no version resource (no resources at all)");
  const TFields tree(AtAddress(file, image, image.ResourceRva, image.ResourceSize, "resources"), "the resource tree");

  // Three levels: the type, the name, the language.
  const auto type = FindEntry(tree, 0, kVersionType);
  if (!type) Refuse("has no version resource");
  const auto name = FindEntry(tree, Subdirectory(*type, "name"), kVersionInfoName);
  if (!name) Refuse("has no version resource named VS_VERSION_INFO (1)");
  const auto language = FindEntry(tree, Subdirectory(*name, "language"), std::nullopt);
  if (!language) Refuse("has no version resource (its language directory is empty)");
  // The language entry must be a data entry. Its target is the tree offset of a data entry whose
  // first two fields are the data's image address and size. The address is an image address, not a
  // tree offset, so it goes through AtAddress again.
  if ((*language & kHighBit) != 0) Refuse("has a damaged resource tree (a directory where the version's data should be)");
  const std::uint32_t dataRva = tree.U32(*language);
  const std::uint32_t dataSize = tree.U32(std::uint64_t{*language} + 4);
  return ReadVersionInfo(AtAddress(file, image, dataRva, dataSize, "version resource"));
}

}  // namespace cvl
