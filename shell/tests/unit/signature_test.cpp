/*
 * Tests update signature checking with key pairs and signatures made by the test helpers. Good
 * signatures verify. A changed file, a changed trusted comment, another key, or a different key
 * reusing the same key id are each refused with a specific text, and malformed key settings or
 * signatures give errors. The base64 helpers are checked for round trips and for strict rejection
 * of bad padding and characters.
 */
#include <vector>
#include <gtest/gtest.h>

#include "signature.h"
#include "test_keys.h"

namespace quelvo {
namespace {

using testing::make_key_pair;
using testing::sign_update;

// The failure text, or "" when the signature verifies.
std::string verify(std::string_view setting, std::string_view signature, std::string_view data) {
  // Returns an empty string on success and the error text otherwise.
  auto verified = verify_update_signature(setting, signature, data);
  return verified ? std::string() : verified.error();
}

// A payload of a short header plus 5000 filler bytes, so the tampering test can flip a byte well
// inside the data.
const std::string kPackage = std::string("!<arch>\ndebian-binary\n2.0\n") + std::string(5000, '\x7f');

TEST(UpdateSignature, PublicKeySettingHasTheDocumentedShape) {
  auto key = make_key_pair();
  // 42-byte record -> 56 base64 chars; with the comment line the setting is
  // the 152-character text release builds carry.
  EXPECT_EQ(key.setting.size(), 152u);
  auto parsed = parse_public_key(key.setting);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(std::string(parsed->key_id.begin(), parsed->key_id.end()), key.key_id);
  EXPECT_EQ(std::string(parsed->key.begin(), parsed->key.end()), key.public_key);
}

TEST(UpdateSignature, GoodSignaturesVerify) {
  auto key = make_key_pair();
  // Signatures made with either value of sign_update's flag must verify, as must a signature over
  // empty data.
  EXPECT_EQ(verify(key.setting, sign_update(key, kPackage, true), kPackage), "");
  EXPECT_EQ(verify(key.setting, sign_update(key, kPackage, false), kPackage), "");
  EXPECT_EQ(verify(key.setting, sign_update(key, "", true), ""), "");
}

TEST(UpdateSignature, TamperingIsCaught) {
  auto key = make_key_pair();
  std::string sig = sign_update(key, kPackage);

  std::string flipped = kPackage;
  // A single flipped bit must fail, and so must appending or dropping one byte.
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_EQ(verify(key.setting, sig, flipped),
            "the update signature does not match the downloaded file");
  EXPECT_NE(verify(key.setting, sig, kPackage + "x"), "");
  EXPECT_NE(verify(key.setting, sig, kPackage.substr(1)), "");

  // A changed trusted comment breaks the global signature.
  auto text = *base64_decode(sig);
  auto pos = text.find("timestamp:");
  // The replacement keeps the same ten-character length, so the signature text stays well formed
  // and only the trusted-comment check can catch it.
  text.replace(pos, 10, "timestamq:");
  EXPECT_EQ(verify(key.setting, base64_encode(text), kPackage),
            "the update signature's trusted comment does not verify");
}

TEST(UpdateSignature, WrongKeyIsRefused) {
  auto key = make_key_pair();
  auto other = make_key_pair();
  std::string sig = sign_update(other, kPackage);
  EXPECT_EQ(verify(key.setting, sig, kPackage),
            "the update was signed with another key than this app trusts");

  // Same key id, different key: the id alone must not be trusted.
  auto impostor = make_key_pair();
  // Copying the id passes the key-id check, so only the signature check can refuse it.
  impostor.key_id = key.key_id;
  EXPECT_EQ(verify(key.setting, sign_update(impostor, kPackage), kPackage),
            "the update signature does not match the downloaded file");
}

TEST(UpdateSignature, MalformedInputsGiveErrorsNotCrashes) {
  auto key = make_key_pair();
  struct Case {
    std::string setting, signature, error;
  } cases[] = {
      {"", sign_update(key, kPackage), "this build has no update public key"},
      {"@@@", sign_update(key, kPackage), "the update public key is not valid base64"},
      {base64_encode("one line only"), sign_update(key, kPackage), "the update public key is not a two-line key file"},
      {base64_encode("c\n" + base64_encode("short") + "\n"), sign_update(key, kPackage),
       "the update public key record is not 42 bytes"},
      {key.setting, "!!!!", "the update signature is not valid base64"},
      {key.setting, "", "the update signature is malformed"},
      {key.setting, base64_encode("just text"), "the update signature is malformed"},
      {key.setting, base64_encode("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
       "the update signature is malformed"},
  };
  // Each case breaks one layer: an empty setting, bad base64, a one-line key file, or a record of
  // the wrong length; or, in the signature, bad base64, empty text or the wrong structure.
  for (const auto& c : cases) EXPECT_EQ(verify(c.setting, c.signature, kPackage), c.error);
}

TEST(Base64, RoundTripAndStrictness) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), s);
  }
  // Padding where none belongs, padding in the middle, too much padding and a character outside
  // the alphabet are each rejected.
  EXPECT_FALSE(base64_decode("Zm9v="));
  EXPECT_FALSE(base64_decode("Zm=v"));
  EXPECT_FALSE(base64_decode("Z==="));
  EXPECT_FALSE(base64_decode("Zm9*"));
}

}  // namespace
}  // namespace quelvo
