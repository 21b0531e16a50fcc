/*
 * Checks an update package against the build's Ed25519 key. Both the key setting and the signature
 * are base64 of a small line-based text, which is decoded, split into lines and cut into
 * fixed-size records. OpenSSL then checks two signatures: one over the package or its BLAKE2b-512
 * digest, and one binding the trusted comment to that signature. verify_update_signature parses
 * the key first, so a missing or malformed key fails before the signature is read.
 */
#include "signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace quelvo {

namespace {

// The standard base64 alphabet: a character's index is its 6-bit value, which both the decoder and
// the encoder rely on.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only outer whitespace goes; whitespace inside the text stays and makes base64_decode fail.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Splits on '\n', strips a trailing '\r' and drops trailing blank lines, so "a\r\nb\n\n" gives
// exactly "a" and "b". Blank lines in the middle are kept and count toward the line totals checked
// by callers.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

// `sig` must point at 64 bytes; any OpenSSL setup failure is reported as a failed verification,
// not as an error.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view message,
                    const std::uint8_t* sig) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

Result<std::string> blake2b512(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1) {
    return fail("the update's digest cannot be computed");
  }
  return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

Result<std::string> base64_decode(std::string_view text) {
  text = trim(text);
  // Each quartet gives up to three bytes, so a length that is not a multiple of four, such as 43
  // characters, is refused rather than padded.
  if (text.size() % 4 != 0) return fail("not valid base64");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        // Padding only at the very end, and at most two.
        if (i + 4 != text.size() || j < 2) return fail("not valid base64");
        v[j] = 0;
        ++pad;
        continue;
      }
      // Once padding has started, any later letter fails, so "QQ=A" is refused while "QQ=="
      // decodes to one byte.
      if (pad) return fail("not valid base64");
      auto pos = kAlphabet.find(c);
      if (pos == std::string_view::npos) return fail("not valid base64");
      v[j] = static_cast<int>(pos);
    }
    // Four 6-bit values fill 24 bits; padded positions were set to 0, and a pad count of 1 or 2
    // drops the last one or two bytes.
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xff));
  }
  return out;
}

// Each group of up to three bytes becomes four characters, with '=' for missing bytes: two input
// bytes give three letters and one '='.
std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t n = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<std::uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

// Only the second line is decoded; the comment line is counted but never read. The 42-byte record
// splits as tag (2), key id (8) and key (32).
Result<PublicKey> parse_public_key(std::string_view setting) {
  if (trim(setting).empty()) return fail("this build has no update public key");
  auto text = base64_decode(setting);
  if (!text) return fail("the update public key is not valid base64");
  auto lines = lines_of(*text);
  if (lines.size() != 2) return fail("the update public key is not a two-line key file");
  auto record = base64_decode(lines[1]);
  if (!record || record->size() != 42) return fail("the update public key record is not 42 bytes");
  if (record->compare(0, 2, "Ed") != 0) return fail("the update public key is not an Ed25519 key");
  PublicKey key;
  std::memcpy(key.key_id.data(), record->data() + 2, 8);
  std::memcpy(key.key.data(), record->data() + 10, 32);
  return key;
}

Result<void> verify_update_signature(std::string_view setting, std::string_view signature, std::string_view data) {
  auto key = parse_public_key(setting);
  if (!key) return fail(key.error());

  auto text = base64_decode(signature);
  if (!text) return fail("the update signature is not valid base64");
  auto lines = lines_of(*text);
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind("trusted comment: ", 0) != 0) {
    return fail("the update signature is malformed");
  }
  // The record is a 2-byte tag, an 8-byte key id and a 64-byte signature, hence 74.
  auto sig = base64_decode(lines[1]);
  if (!sig || sig->size() != 74) return fail("the update signature is malformed");
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("the update signature is malformed");

  std::string_view alg(sig->data(), 2);
  // The tag chooses what was signed: "Ed" the package bytes, "ED" their BLAKE2b-512 digest. A
  // digest failure counts as a mismatch.
  if (alg != "Ed" && alg != "ED") return fail("the update signature uses an unknown algorithm");
  // Key ids are compared before any cryptography, so a package signed with another key gets its
  // own message.
  if (std::memcmp(sig->data() + 2, key->key_id.data(), 8) != 0) {
    return fail("the update was signed with another key than this app trusts");
  }
  const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(sig->data() + 10);

  bool ok;
  if (alg == "ED") {
    auto digest = blake2b512(data);
    ok = digest && ed25519_verify(key->key, *digest, sig_bytes);
  } else {
    ok = ed25519_verify(key->key, data, sig_bytes);
  }
  if (!ok) return fail("the update signature does not match the downloaded file");

  // The second signature covers the 64 signature bytes followed by the comment text after its
  // prefix. This ties the trusted comment to this exact signature, and success needs both checks
  // to pass.
  std::string trusted(sig->data() + 10, 64);
  trusted += lines[2].substr(std::string_view("trusted comment: ").size());
  if (!ed25519_verify(key->key, trusted, reinterpret_cast<const std::uint8_t*>(global->data()))) {
    return fail("the update signature's trusted comment does not verify");
  }
  return {};
}

}  // namespace quelvo
