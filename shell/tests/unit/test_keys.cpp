/*
 * Builds Ed25519 key material and minisign-style signature text for tests, using OpenSSL.
 * make_key_pair generates a key, copies out its raw 32-byte public key and seed, and draws a
 * random 8-byte key id. It then base64-encodes a key file holding "Ed", the id and the public key,
 * and stores that whole file base64-encoded again as the setting. sign_update signs the data or
 * its BLAKE2b-512 digest, then signs that signature joined with the trusted comment, and
 * base64-encodes the resulting four-line file.
 */
#include "test_keys.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "signature.h"

namespace quelvo::testing {

namespace {

// Each byte becomes two uppercase hex digits, so bytes 0x0A 0xFF give "0AFF"; buf holds the two
// digits plus the terminator.
std::string hex_upper(const std::string& bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

std::string blake2b512(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // len receives the digest size, 64 bytes for BLAKE2b-512, so the returned string is exactly that
  // long.
  EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

KeyPair make_key_pair() {
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    throw std::runtime_error("keygen failed");
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(raw, EVP_PKEY_free);
  KeyPair k;
  k.public_key.resize(32);
  k.private_key.resize(32);
  std::size_t len = 32;
  EVP_PKEY_get_raw_public_key(pkey.get(), reinterpret_cast<unsigned char*>(k.public_key.data()), &len);
  // The first call writes the copied length into len, so it is set back to the buffer size before
  // the private key is read.
  len = 32;
  EVP_PKEY_get_raw_private_key(pkey.get(), reinterpret_cast<unsigned char*>(k.private_key.data()), &len);
  k.key_id.resize(8);
  RAND_bytes(reinterpret_cast<unsigned char*>(k.key_id.data()), 8);
  // The record is 2 + 8 + 32 = 42 bytes.
  std::string record = "Ed" + k.key_id + k.public_key;
  std::string file = "untrusted comment: minisign public key " + hex_upper(k.key_id) + "\n" +
                     base64_encode(record) + "\n";
  k.setting = base64_encode(file);
  return k;
}

std::string ed25519_sign(const KeyPair& key, const std::string& message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                   reinterpret_cast<const unsigned char*>(key.private_key.data()), 32),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // An Ed25519 signature is 64 bytes, so the buffer is sized for it before signing.
  std::string sig(64, '\0');
  std::size_t len = 64;
  if (!pkey || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("sign failed");
  }
  return sig;
}

std::string sign_update(const KeyPair& key, const std::string& data, bool prehashed,
                        const std::string& trusted_comment) {
  std::string sig = ed25519_sign(key, prehashed ? blake2b512(data) : data);
  std::string record = std::string(prehashed ? "ED" : "Ed") + key.key_id + sig;
  // Because the global signature covers the first signature followed by the trusted comment,
  // altering either one makes it fail to verify.
  std::string global = ed25519_sign(key, sig + trusted_comment);
  std::string file = "untrusted comment: signature from minisign secret key\n" + base64_encode(record) +
                     "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
  return base64_encode(file);
}

}  // namespace quelvo::testing
