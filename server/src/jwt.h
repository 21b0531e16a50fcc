// Verification of Google ID tokens: RS256 JSON Web Tokens signed by one of
// the keys in a JSON Web Key Set.
#pragma once
#include <openssl/evp.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace quelvo {

using PublicKey = std::shared_ptr<EVP_PKEY>;

// Builds the keys of a JWKS document; keys that are not RSA signing keys are skipped.
std::map<std::string, PublicKey> parseJwks(const std::string &text);

// Where the keys come from: a file path, or an https:// address fetched with
// libcurl and cached as long as the answer's Cache-Control allows.
class KeySource {
 public:
  explicit KeySource(std::string where) : where_(std::move(where)) {}
  PublicKey find(const std::string &kid);

 private:
  void reload();
  std::string where_;
  std::mutex mu_;
  std::map<std::string, PublicKey> keys_;
  std::chrono::steady_clock::time_point fresh_until_{};
  std::chrono::steady_clock::time_point last_try_{};
  bool loaded_ = false;
};

// Checks the signature and returns the payload, or nothing.
std::optional<nlohmann::json> verifyRs256(const std::string &token, KeySource &keys);

struct GoogleIdentity {
  std::string sub, email, name, picture;
};

// Signature, issuer, audience, expiry and a verified e-mail address.
std::optional<GoogleIdentity> verifyGoogleIdToken(const std::string &token, const std::string &clientId,
                                                  KeySource &keys, int64_t nowSec);

}  // namespace quelvo
