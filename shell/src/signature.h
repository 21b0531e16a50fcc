// Ed25519 signatures of update packages.
//
// Public key setting: base64 of a two-line text, a comment line naming the key
// id in 16 hex digits and the base64 of a 42-byte record: algorithm tag "Ed",
// the 8-byte key id, the 32-byte public key.
//
// Signature (the manifest's `signature`): base64 of a four-line text,
//   untrusted comment: <anything>
//   base64("Ed" | "ED", key id (8), signature (64))
//   trusted comment: <text>
//   base64(signature (64) over the signature bytes followed by <text>)
// With "Ed" the package bytes are signed directly, with "ED" their BLAKE2b-512
// digest. Both signatures must verify.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace quelvo {

Result<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Parses the public key setting.
Result<PublicKey> parse_public_key(std::string_view setting);

// Succeeds when `signature` is a valid signature of `data` by `setting`'s key.
Result<void> verify_update_signature(std::string_view setting, std::string_view signature, std::string_view data);

}  // namespace quelvo
