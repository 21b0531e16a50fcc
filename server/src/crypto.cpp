/*
 * Wraps OpenSSL for random bytes, SHA-256, and comparison of secrets in constant time, and builds
 * readable values on top of those. Tokens are standard base64 turned into the URL alphabet with
 * padding dropped. Codes pick one character per random byte from a 32-letter alphabet, and
 * normalizeCode folds typed input back to that alphabet. Decoding goes through one strict routine
 * that either produces the bytes or only counts them.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace quelvo {

namespace {
// Exactly 32 characters, so a byte masked to its low five bits picks each one with equal chance;
// I, L, O and U are left out, and normalizeCode folds I, L and O onto digits.
constexpr char kCodeAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives 0..63, or -1 for any character outside the chosen alphabet, including the two symbols that
// belong only to the other alphabet.
int b64Value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (!url && c == '+') return 62;
  if (!url && c == '/') return 63;
  if (url && c == '-') return 62;
  if (url && c == '_') return 63;
  return -1;
}

// With keep false, no bytes are stored and the count of bytes is returned as decimal text, which
// base64DecodedSize turns back into a number.
std::optional<std::string> decode(std::string_view text, bool url, bool keep) {
  size_t n = text.size();
  size_t pad = 0;
  while (n > 0 && text[n - 1] == '=') {
    --n;
    ++pad;
  }
  // Up to two "=" are allowed; when present, the padded length must be a multiple of four, while
  // unpadded input is accepted as is.
  if (pad > 2) return std::nullopt;
  if (pad > 0 && (n + pad) % 4 != 0) return std::nullopt;
  // A lone trailing character holds only 6 bits, not enough for a byte.
  if (n % 4 == 1) return std::nullopt;
  std::string out;
  if (keep) out.reserve(n * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  size_t produced = 0;
  for (size_t i = 0; i < n; ++i) {
    int v = b64Value(text[i], url);
    if (v < 0) return std::nullopt;
    // High bits shifted out of acc are never read again, since only the low bits + 8 bits feed the
    // next byte.
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (keep) out.push_back(static_cast<char>((acc >> bits) & 0xFF));
      ++produced;
    }
  }
  // Leftover bits must be zero, otherwise two texts would decode the same.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  if (!keep) out.assign(std::to_string(produced));
  return out;
}
}  // namespace

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("random source failed");
  return out;
}

std::string randomToken(size_t bytes) {
  // 12 bytes give 16 characters; 32 bytes give 44 base64 characters, of which the final "=" is
  // dropped, leaving 43.
  std::string raw = randomBytes(bytes);
  std::string b = base64Encode(raw);
  std::string out;
  for (char c : b) {
    if (c == '=') break;
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

std::string randomCode(size_t chars) {
  std::string raw = randomBytes(chars);
  std::string out;
  for (size_t i = 0; i < chars; ++i) {
    // Puts a dash before every fourth character after the first, so 8 characters read "ABCD-EFGH"
    // and the default 28 give seven groups.
    if (i && i % 4 == 0) out.push_back('-');
    out.push_back(kCodeAlphabet[static_cast<unsigned char>(raw[i]) & 31]);
  }
  return out;
}

std::string normalizeCode(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    // Characters outside the code alphabet that are not separators are kept as typed, so the
    // result then fails to match a real code.
    if (c == ' ' || c == '-' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    out.push_back(c);
  }
  return out;
}

std::string sha256Hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("digest failed");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    // Lower-case hex, two characters per byte, 64 in all for SHA-256.
    out.push_back(hex[md[i] >> 4]);
    out.push_back(hex[md[i] & 15]);
  }
  return out;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // A difference in length returns early; only the contents are compared without stopping at the
  // first differing byte.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(data[k])); };
  // Encodes full three-byte groups; one or two leftover bytes are padded below, e.g. "Ma" gives
  // "TWE=".
  for (; i + 2 < data.size(); i += 3) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back(kB64[v & 63]);
  }
  if (i + 1 == data.size()) {
    uint32_t v = byte(i) << 16;
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out += "==";
  } else if (i + 2 == data.size()) {
    uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(kB64[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) { return decode(text, false, true); }
std::optional<std::string> base64UrlDecode(std::string_view text) { return decode(text, true, true); }
// Counts without storing the bytes, e.g. "TWE=" gives 2; any input that base64Decode would reject
// gives nothing.
std::optional<size_t> base64DecodedSize(std::string_view text) {
  auto r = decode(text, false, false);
  if (!r) return std::nullopt;
  return static_cast<size_t>(std::stoull(*r));
}

}  // namespace quelvo
