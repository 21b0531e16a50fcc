// Ed25519 key pairs and update signatures made at test time.
#pragma once

#include <string>

namespace quelvo::testing {

struct KeyPair {
  std::string key_id;       // 8 bytes
  std::string public_key;   // 32 bytes
  std::string private_key;  // 32 bytes (seed)
  std::string setting;      // the public key setting (base64 of the key file)
};

KeyPair make_key_pair();

// Signs `data` the way the release tooling does. `prehashed` signs the
// BLAKE2b-512 digest ("ED") instead of the bytes ("Ed").
std::string sign_update(const KeyPair& key, const std::string& data, bool prehashed = true,
                        const std::string& trusted_comment = "timestamp:1765700000\tfile:quelvo-note.deb");

std::string ed25519_sign(const KeyPair& key, const std::string& message);

}  // namespace quelvo::testing
