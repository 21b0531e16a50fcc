// Signing RS256 tokens the way Google signs ID tokens: used by the unit tests
// and by the load generator, which both need tokens from a key made at run time.
#pragma once

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string>

namespace quelvo::testing {

inline std::string b64url(const std::string &raw) {
  static const char *t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(raw[k])); };
  for (; i + 2 < raw.size(); i += 3) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == raw.size()) {
    unsigned v = byte(i) << 16;
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63]};
  } else if (i + 2 == raw.size()) {
    unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
    out += {t[(v >> 18) & 63], t[(v >> 12) & 63], t[(v >> 6) & 63]};
  }
  return out;
}

/** header.payload.signature, signed with SHA-256 over the key (RSA for RS256). */
inline std::string signJwt(EVP_PKEY *key, const nlohmann::json &header, const nlohmann::json &payload) {
  std::string input = b64url(header.dump()) + "." + b64url(payload.dump());
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  size_t len = 0;
  EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key);
  EVP_DigestSign(md, nullptr, &len, reinterpret_cast<const unsigned char *>(input.data()), input.size());
  std::string sig(len, '\0');
  EVP_DigestSign(md, reinterpret_cast<unsigned char *>(sig.data()), &len,
                 reinterpret_cast<const unsigned char *>(input.data()), input.size());
  EVP_MD_CTX_free(md);
  sig.resize(len);
  return input + "." + b64url(sig);
}

}  // namespace quelvo::testing
