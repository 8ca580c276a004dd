/*
 * Signs and checks single release files with the update key, and reads key PEM files so that parse
 * errors become EBadInput naming the file. Signing and checking both stream the file through
 * TFileStream into the core's signed-message digest, so the file is never loaded whole. SignFile
 * checks its own signature against the key's public point before returning it. SignatureProblem
 * turns each verification outcome into a sentence for the operator.
 */
#include "signing/SignedFiles.h"

#include <memory>

#include "files/ReleaseFiles.h"
#include "ToolSupport.h"
#include "core/text/Text.h"
#include "core/signing/UpdateKeyFiles.h"
#include "core/signing/UpdateSignature.h"

namespace cvl {
namespace {

// A file read front to back in pieces, for the signed message's digest.
class TFileStream : public IByteStream {
 public:
  explicit TFileStream(const std::string& path) : FFile(TOsFile::OpenForReading(path)) {}
  // Reads at FOffset and advances it by the count ReadAt returns, so successive calls walk the
  // file front to back.
  std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t got = FFile.ReadAt(FOffset, reinterpret_cast<char*>(buffer), size);
    FOffset += got;
    return got;
  }

 private:
  TOsFile FFile;
  std::uint64_t FOffset = 0;
};

std::string KeyText(const std::string& path) {
  const auto text = ReadSmallFile(path);
  // A key file that cannot be read at all is reported here; its content is judged by the PEM
  // parsers.
  if (!text) throw EBadInput(u"cannot read the key " + ShownPath(path));
  return *text;
}

}  // namespace

// Appends the core's signature suffix to the whole path, keeping any folders, as "<path>.sig" in
// the header describes.
std::string SignaturePathOf(const std::string& path) { return path + Utf16ToUtf8(kSignatureFileSuffix); }

TP256PrivateKey ReadPrivateKeyFile(const std::string& path) {
  try {
    return ParsePrivateKeyPem(KeyText(path));
  } catch (const EKeyFile& error) {
    throw EBadInput(ShownPath(path) + u": " + error.Message());
  }
}

// Keys come back in the order of `paths`; the first unreadable or malformed file aborts the whole
// call.
std::vector<TP256Point> ReadPublicKeyFiles(const std::vector<std::string>& paths) {
  std::vector<TP256Point> keys;
  for (const std::string& path : paths) {
    try {
      keys.push_back(ParsePublicKeyPem(KeyText(path)));
    } catch (const EKeyFile& error) {
      throw EBadInput(ShownPath(path) + u": " + error.Message());
    }
  }
  return keys;
}

std::string SignFile(const TP256PrivateKey& key, const std::string& path, std::string_view name) {
  TFileStream file(path);
  // The digest covers `name` as well as the bytes, so the same bytes published under another name
  // need another signature.
  const TSha256Digest digest = SignedMessageDigest(name, file);
  const TP256Signature signature = SignEcdsaP256(key, digest);
  // A key file whose public point is not its own would sign what no launcher accepts.
  if (!CreateEcdsaP256PublicKey(key.Public)->Verify(digest, signature)) {
    throw EBadInput(u"the update key's public point does not belong to its private number");
  }
  return EncodeDerSignature(signature);
}

std::optional<std::u16string> SignatureProblem(const std::vector<TP256Point>& keys, const std::string& path,
                                               std::string_view name) {
  const std::string signaturePath = SignaturePathOf(path);
  // A folder or other non-file where the signature should be counts as no signature.
  if (KindOfTarget(signaturePath) != TFileKind::File) {
    return u"no signature " + ShownPath(signaturePath) + u": a launcher built with the key fails this download";
  }
  const TOsFile signatureFile = TOsFile::OpenForReading(signaturePath);
  // The size is checked before the buffer is allocated, so an oversized file is never read into
  // memory.
  if (signatureFile.Size() > kMaxSignatureFileSize) return ShownPath(signaturePath) + u" is no signature (too large)";
  std::string der(static_cast<std::size_t>(signatureFile.Size()), '\0');
  // Shrinks the buffer to the bytes actually read.
  der.resize(signatureFile.ReadAt(0, der.data(), der.size()));
  TFileStream file(path);
  switch (VerifyFileSignature(keys, name, file, der)) {
    case TSignatureCheck::Verified:
      return std::nullopt;
    case TSignatureCheck::Malformed:
      return ShownPath(signaturePath) + u" is no DER ECDSA P-256 signature: the launcher refuses the download";
    case TSignatureCheck::NotVerified:
      break;
  }
  // Reached only from NotVerified.
  return u"the signature does not verify (another file, name or key): the launcher refuses the download";
}

}  // namespace cvl
