// Small wrappers over OpenSSL for secrets: random values, digests and encodings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelvo {

std::string randomBytes(size_t n);
// URL-safe random token with `bytes` bytes of entropy.
std::string randomToken(size_t bytes = 32);
// A code people can read aloud and type: groups of four characters from an
// alphabet without look-alike letters. 28 characters carry 140 bits.
std::string randomCode(size_t chars = 28);
// Undoes what people do to a typed code: case, spaces, dashes, O for 0, I/L for 1.
std::string normalizeCode(std::string_view typed);

std::string sha256Hex(std::string_view data);
bool constantTimeEqual(std::string_view a, std::string_view b);

std::string base64Encode(std::string_view data);
std::optional<std::string> base64Decode(std::string_view text);  // standard alphabet, padding optional
std::optional<std::string> base64UrlDecode(std::string_view text);
// Length of the decoded bytes, or nothing when `text` is not valid base64.
std::optional<size_t> base64DecodedSize(std::string_view text);

}  // namespace quelvo
