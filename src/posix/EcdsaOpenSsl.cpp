// ECDSA P-256 and SHA-256 on OpenSSL's libcrypto (the native build).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>

#include "core/crypto/EcdsaP256.h"
#include "core/base/Exception.h"
#include "core/signing/UpdateSignature.h"

namespace cvl {
namespace {

// One deleter type for each OpenSSL free function, passed as a template argument; TBignum uses
// BN_clear_free, which wipes the number before freeing it, as it holds the private scalar.
template <auto Free>
struct TFreeWith {
  template <class T>
  void operator()(T* p) const { Free(p); }
};
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TFreeWith<EVP_MD_CTX_free>>;
using TPkey = std::unique_ptr<EVP_PKEY, TFreeWith<EVP_PKEY_free>>;
using TPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, TFreeWith<EVP_PKEY_CTX_free>>;
using TParamBld = std::unique_ptr<OSSL_PARAM_BLD, TFreeWith<OSSL_PARAM_BLD_free>>;
using TParams = std::unique_ptr<OSSL_PARAM, TFreeWith<OSSL_PARAM_free>>;
using TBignum = std::unique_ptr<BIGNUM, TFreeWith<BN_clear_free>>;

[[noreturn]] void Fail(const char16_t* what) { throw Exception("ECryptoError", what); }

// P-256 under the name OpenSSL uses for it.
constexpr char kCurveName[] = "prime256v1";

// A 0x04 marker byte before the point's bytes, the uncompressed form OpenSSL takes as a public
// key; GenerateEcdsaP256Key strips the same marker from the 65 bytes it reads.
std::string EncodedPoint(const TP256Point& point) {
  return std::string(1, '\x04') + std::string(reinterpret_cast<const char*>(point.data()), point.size());
}

// A key from its parts: the public point, and the private number when signing.
TPkey MakeKey(const TP256Point& point, const TP256Scalar* secret) {
  // The parameters name the curve and give the public point, and the private number only when one
  // is passed; the selection below then asks for a key pair or for a public key alone.
  TParamBld builder(OSSL_PARAM_BLD_new());
  const std::string encoded = EncodedPoint(point);
  TBignum number(secret ? BN_bin2bn(secret->data(), static_cast<int>(secret->size()), nullptr) : nullptr);
  if (!builder || (secret && !number) ||
      !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size()) ||
      (secret && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, number.get()))) {
    Fail(u"ECDSA P-256 key setup failed");
  }
  TParams params(OSSL_PARAM_BLD_to_param(builder.get()));
  TPkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, secret ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    Fail(u"the ECDSA P-256 key is not accepted");
  }
  return TPkey(key);
}

// A context for signing or verifying SHA-256 digests with the key.
TPkeyCtx DigestContext(EVP_PKEY* key, bool sign) {
  // A new context for each call. Setting SHA-256 as the signature's digest means the data signed
  // or checked is a digest computed beforehand, not the message itself.
  TPkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx || (sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get())) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
    Fail(u"ECDSA P-256 is not available");
  }
  return ctx;
}

// Data goes in through any number of Update calls; Finish returns the digest of all of it.
class TOpenSslSha256 final : public TSha256 {
 public:
  TOpenSslSha256() : FCtx(EVP_MD_CTX_new()) {
    if (!FCtx || EVP_DigestInit_ex(FCtx.get(), EVP_sha256(), nullptr) != 1) Fail(u"SHA-256 is not available");
  }
  void Update(const std::uint8_t* data, std::size_t size) override {
    if (EVP_DigestUpdate(FCtx.get(), data, size) != 1) Fail(u"SHA-256 failed");
  }
  TSha256Digest Finish() override {
    TSha256Digest digest{};
    unsigned int size = 0;
    // The length check makes sure all 32 bytes of the digest were written.
    if (EVP_DigestFinal_ex(FCtx.get(), digest.data(), &size) != 1 || size != digest.size()) Fail(u"SHA-256 failed");
    return digest;
  }

 private:
  TMdCtx FCtx;
};

class TOpenSslP256PublicKey final : public TEcdsaP256PublicKey {
 public:
  explicit TOpenSslP256PublicKey(const TP256Point& point) : FKey(MakeKey(point, nullptr)) {}

  // The fixed-size signature is turned into DER, the form EVP_PKEY_verify takes. Only a result of
  // 1 counts: a wrong signature and an error both give false.
  bool Verify(const TSha256Digest& digest, const TP256Signature& signature) override {
    const std::string der = EncodeDerSignature(signature);
    const TPkeyCtx ctx = DigestContext(FKey.get(), false);
    return EVP_PKEY_verify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest.data(),
                           digest.size()) == 1;
  }

 private:
  TPkey FKey;
};

}  // namespace

std::unique_ptr<TSha256> CreateSha256() { return std::make_unique<TOpenSslSha256>(); }

std::unique_ptr<TEcdsaP256PublicKey> CreateEcdsaP256PublicKey(const TP256Point& point) {
  return std::make_unique<TOpenSslP256PublicKey>(point);
}

// Reads the new key's private number padded to the full size of D, so leading zero bytes are kept,
// and its public point in the marked 65-byte form, whose marker is dropped before the point is
// copied.
TP256PrivateKey GenerateEcdsaP256Key() {
  TPkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Fail(u"no ECDSA P-256 key could be made");
  BIGNUM* secret = nullptr;
  if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret) != 1) Fail(u"the new key cannot be read");
  const TBignum secretOwner(secret);
  TP256PrivateKey result;
  std::array<unsigned char, 65> encoded{};
  std::size_t encodedSize = 0;
  // BN_bn2binpad returns the count written, or -1 when the number does not fit.
  if (BN_bn2binpad(secret, result.D.data(), static_cast<int>(result.D.size())) != static_cast<int>(result.D.size()) ||
      EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, encoded.data(), encoded.size(),
                                      &encodedSize) != 1 ||
      encodedSize != encoded.size() || encoded[0] != 0x04) {
    Fail(u"the new key cannot be read");
  }
  std::copy(encoded.begin() + 1, encoded.end(), result.Public.begin());
  return result;
}

TP256Signature SignEcdsaP256(const TP256PrivateKey& key, const TSha256Digest& digest) {
  const TPkey pkey = MakeKey(key.Public, &key.D);
  const TPkeyCtx ctx = DigestContext(pkey.get(), true);
  // size goes in as the buffer's capacity and comes back as the signature's DER length, to which
  // the buffer is cut.
  std::string der(80, '\0');
  std::size_t size = der.size();
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(der.data()), &size, digest.data(), digest.size()) != 1) {
    Fail(u"signing failed");
  }
  der.resize(size);
  // The DER signature is parsed back into the fixed form that Verify turns into DER again.
  const auto signature = ParseDerSignature(der);
  if (!signature) Fail(u"signing gave no valid signature");
  return *signature;
}

}  // namespace cvl
