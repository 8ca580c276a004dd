#include "core/signing/UpdateKeyFiles.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/crypto/Base64.h"
#include "core/crypto/DerCoding.h"

namespace cvl {
namespace {

using namespace std::string_view_literals;  // "..."sv keeps the zero bytes inside

// Object identifiers, as the content bytes of their DER elements.
constexpr std::string_view kOidEcPublicKey = "\x2A\x86\x48\xCE\x3D\x02\x01"sv;            // 1.2.840.10045.2.1
constexpr std::string_view kOidPrime256v1 = "\x2A\x86\x48\xCE\x3D\x03\x01\x07"sv;         // 1.2.840.10045.3.1.7
constexpr std::string_view kOidSecp384r1 = "\x2B\x81\x04\x00\x22"sv;                       // 1.3.132.0.34
constexpr std::string_view kOidSecp521r1 = "\x2B\x81\x04\x00\x23"sv;                       // 1.3.132.0.35
constexpr std::string_view kOidSecp256k1 = "\x2B\x81\x04\x00\x0A"sv;                       // 1.3.132.0.10
constexpr std::string_view kOidRsaEncryption = "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x01"sv;  // 1.2.840.113549.1.1.1
constexpr std::string_view kOidEd25519 = "\x2B\x65\x70"sv;                                 // 1.3.101.112

constexpr std::string_view kPublicLabel = "PUBLIC KEY";
constexpr std::string_view kPkcs8Label = "PRIVATE KEY";
constexpr std::string_view kSec1Label = "EC PRIVATE KEY";
constexpr std::string_view kEncryptedLabel = "ENCRYPTED PRIVATE KEY";

[[noreturn]] void Refuse(std::u16string_view reason) { throw EKeyFile(std::u16string(reason)); }

// The name of an algorithm or curve an operator may have picked instead.
std::u16string OidName(std::string_view oid) {
  if (oid == kOidSecp384r1) return u"P-384";
  if (oid == kOidSecp521r1) return u"P-521";
  if (oid == kOidSecp256k1) return u"secp256k1";
  if (oid == kOidRsaEncryption) return u"RSA";
  if (oid == kOidEd25519) return u"Ed25519";
  return u"unknown";
}

bool HasPemBlock(std::string_view text, std::string_view label) {
  return text.find("-----BEGIN " + std::string(label) + "-----") != std::string_view::npos;
}

// The DER bytes of the first block with this label. Text around the block is ignored,
// as openssl ignores it.
std::string PemBlock(std::string_view text, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const std::size_t start = text.find(begin);
  const std::size_t stop = text.find(end, start + begin.size());
  if (stop == std::string_view::npos) Refuse(u"the PEM block has no END line");
  const std::string_view inside = text.substr(start + begin.size(), stop - start - begin.size());
  if (inside.find(':') != std::string_view::npos) Refuse(u"the key is encrypted; use a key without a passphrase");
  std::string body;
  std::copy_if(inside.begin(), inside.end(), std::back_inserter(body),
               [](char c) { return c != '\r' && c != '\n' && c != ' ' && c != '\t'; });
  auto bytes = Base64DecodeStrict(body);
  if (!bytes || bytes->empty()) Refuse(u"the PEM block holds no valid Base64");
  return *bytes;
}

std::string PemText(std::string_view label, std::string_view der) {
  const std::string base64 = Base64Encode(der);
  std::string text = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) text += base64.substr(i, 64) + "\n";
  return text + "-----END " + std::string(label) + "-----\n";
}

std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The EC parameters: the named curve P-256 and nothing else.
void RequireP256(std::string_view parameters) {
  TDerReader reader(parameters);
  if (reader.PeekTag() == der::kSequence) {
    Refuse(u"the key spells out its curve; only the named curve P-256 (prime256v1) is supported");
  }
  const auto curve = reader.Read(der::kObjectId);
  if (!curve || !reader.AtEnd()) Refuse(u"the key names no curve");
  if (*curve != kOidPrime256v1) Refuse(u"the key is on the curve " + OidName(*curve) + u", not P-256 (prime256v1)");
}

// An AlgorithmIdentifier: ecPublicKey on P-256.
void RequireEcP256Algorithm(std::string_view algorithm) {
  TDerReader reader(algorithm);
  const auto oid = reader.Read(der::kObjectId);
  if (!oid) Refuse(u"the key names no algorithm");
  if (*oid != kOidEcPublicKey) Refuse(u"the key is an " + OidName(*oid) + u" key, not an ECDSA P-256 key");
  RequireP256(reader.Rest());
}

bool BelowPrime(const std::uint8_t* coordinate) {
  return std::lexicographical_compare(coordinate, coordinate + 32, kP256Prime.begin(), kP256Prime.end());
}

// The point in a BIT STRING's content: no unused bits, then 0x04, X and Y.
TP256Point PointFromBitString(std::string_view bits) {
  if (bits.empty() || bits[0] != '\0') Refuse(u"the key's point is malformed");
  const std::string_view encoded = bits.substr(1);
  if (encoded.size() == 33 && (encoded[0] == '\x02' || encoded[0] == '\x03')) {
    Refuse(u"the key's point is compressed; write it uncompressed with: "
           u"openssl ec -pubin -in KEY -conv_form uncompressed -pubout");
  }
  if (encoded.size() != 65 || encoded[0] != '\x04') Refuse(u"the key's point is no P-256 point");
  TP256Point point{};
  std::copy(encoded.begin() + 1, encoded.end(), point.begin());
  if (!BelowPrime(point.data()) || !BelowPrime(point.data() + 32)) Refuse(u"the key's point lies outside the curve's field");
  return point;
}

std::string PointBitString(const TP256Point& point) {
  return DerElement(der::kBitString, std::string("\0\x04", 2) + std::string(Bytes(point.data(), point.size())));
}

std::string EcP256Algorithm() {
  return DerElement(der::kSequence, DerElement(der::kObjectId, kOidEcPublicKey) + DerElement(der::kObjectId, kOidPrime256v1));
}

// ECPrivateKey (SEC 1): version 1, the private number, the curve [0] (optional when
// the wrapper names it) and the public point [1].
TP256PrivateKey ParseEcPrivateKey(std::string_view der, bool curveNamedOutside) {
  TDerReader outer(der);
  const auto body = outer.Read(der::kSequence);
  if (!body || !outer.AtEnd()) Refuse(u"the private key's DER is malformed");
  TDerReader fields(*body);
  const auto version = fields.Read(der::kInteger);
  const auto secret = fields.Read(der::kOctetString);
  if (!version || *version != "\x01" || !secret) Refuse(u"the private key's DER is malformed");
  bool curveNamed = curveNamedOutside;
  if (const auto parameters = fields.Read(der::kContext0)) {
    RequireP256(*parameters);
    curveNamed = true;
  }
  if (!curveNamed) Refuse(u"the private key names no curve");
  const auto publicPart = fields.Read(der::kContext1);
  if (!publicPart) {
    Refuse(u"the private key holds no public point; let openssl add it: openssl pkey -in KEY -out NEWKEY");
  }
  TDerReader publicFields(*publicPart);
  const auto bits = publicFields.Read(der::kBitString);
  if (!bits || !publicFields.AtEnd() || !fields.AtEnd()) Refuse(u"the private key's DER is malformed");

  TP256PrivateKey key;
  if (secret->empty() || secret->size() > key.D.size()) Refuse(u"the private key's number is malformed");
  std::copy(secret->begin(), secret->end(), key.D.end() - static_cast<std::ptrdiff_t>(secret->size()));
  if (!InOpenRange(key.D.data(), kP256Order)) Refuse(u"the private key's number is out of range");
  key.Public = PointFromBitString(*bits);
  return key;
}

// PrivateKeyInfo (PKCS#8, or its version 2 with optional attributes and public key).
TP256PrivateKey ParsePkcs8(std::string_view der) {
  TDerReader outer(der);
  const auto body = outer.Read(der::kSequence);
  if (!body || !outer.AtEnd()) Refuse(u"the private key's DER is malformed");
  TDerReader fields(*body);
  const auto version = fields.Read(der::kInteger);
  if (!version || (*version != std::string_view("\0", 1) && *version != "\x01")) {
    Refuse(u"the private key's DER is malformed");
  }
  const auto algorithm = fields.Read(der::kSequence);
  if (!algorithm) Refuse(u"the private key's DER is malformed");
  RequireEcP256Algorithm(*algorithm);
  const auto inner = fields.Read(der::kOctetString);
  if (!inner) Refuse(u"the private key's DER is malformed");
  return ParseEcPrivateKey(*inner, true);
}

}  // namespace

TP256Point ParsePublicKeyDer(std::string_view der) {
  TDerReader outer(der);
  const auto info = outer.Read(der::kSequence);
  if (!info || !outer.AtEnd()) Refuse(u"the key's DER is malformed");
  TDerReader fields(*info);
  const auto algorithm = fields.Read(der::kSequence);
  if (!algorithm) Refuse(u"the key's DER is malformed");
  RequireEcP256Algorithm(*algorithm);
  const auto bits = fields.Read(der::kBitString);
  if (!bits || !fields.AtEnd()) Refuse(u"the key's DER is malformed");
  return PointFromBitString(*bits);
}

TP256Point ParsePublicKeyPem(std::string_view pem) {
  if (HasPemBlock(pem, kPublicLabel)) return ParsePublicKeyDer(PemBlock(pem, kPublicLabel));
  if (HasPemBlock(pem, kPkcs8Label) || HasPemBlock(pem, kSec1Label) || HasPemBlock(pem, kEncryptedLabel)) {
    Refuse(u"this is a private key; give its public key (openssl ec -in KEY -pubout)");
  }
  if (HasPemBlock(pem, "RSA PUBLIC KEY")) Refuse(u"the key is an RSA key, not an ECDSA P-256 key");
  Refuse(u"no PEM public key (-----BEGIN PUBLIC KEY-----) in it");
}

std::string PublicKeyDer(const TP256Point& point) {
  return DerElement(der::kSequence, EcP256Algorithm() + PointBitString(point));
}

std::string PublicKeyPem(const TP256Point& point) { return PemText(kPublicLabel, PublicKeyDer(point)); }

TP256PrivateKey ParsePrivateKeyPem(std::string_view pem) {
  if (HasPemBlock(pem, kEncryptedLabel)) Refuse(u"the key is encrypted; use a key without a passphrase");
  if (HasPemBlock(pem, kPkcs8Label)) return ParsePkcs8(PemBlock(pem, kPkcs8Label));
  if (HasPemBlock(pem, kSec1Label)) return ParseEcPrivateKey(PemBlock(pem, kSec1Label), false);
  if (HasPemBlock(pem, kPublicLabel)) Refuse(u"this is a public key; signing needs the private key");
  if (HasPemBlock(pem, "RSA PRIVATE KEY")) Refuse(u"the key is an RSA key, not an ECDSA P-256 key");
  Refuse(u"no PEM private key (-----BEGIN PRIVATE KEY-----) in it");
}

std::string PrivateKeyPem(const TP256PrivateKey& key) {
  const std::string ecPrivateKey = DerElement(
      der::kSequence, DerElement(der::kInteger, "\x01") + DerElement(der::kOctetString, Bytes(key.D.data(), key.D.size())) +
                          DerElement(der::kContext1, PointBitString(key.Public)));
  const std::string info = DerElement(der::kSequence, DerElement(der::kInteger, std::string_view("\0", 1)) +
                                                          EcP256Algorithm() + DerElement(der::kOctetString, ecPrivateKey));
  return PemText(kPkcs8Label, info);
}

}  // namespace cvl
