// Unit tests of the parts that are easiest to get subtly wrong: encodings,
// codes, origin matching, settings, token signatures and transactions.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "config.h"
#include "crypto.h"
#include "db.h"
#include "input.h"
#include "jwt.h"
#include "jwt_signer.h"

using namespace quelvo;

namespace {

using quelvo::testing::b64url;

// Each call makes a fresh directory under the system temp path with a random six-character suffix,
// so tests never share files; the caller must remove it with remove_all.
std::filesystem::path tempDir() {
  auto p = std::filesystem::temp_directory_path() / ("quelvo-unit-" + randomToken(6));
  std::filesystem::create_directories(p);
  return p;
}

}  // namespace

// Lengths 0 to 39 cover every remainder of n mod 3, so each padding case is hit. The size
// predicted from the encoded text alone must equal the raw length n.
TEST(Base64, RoundTripsEveryLength) {
  for (size_t n = 0; n < 40; ++n) {
    std::string raw = randomBytes(n);
    auto back = base64Decode(base64Encode(raw));
    ASSERT_TRUE(back.has_value()) << n;
    EXPECT_EQ(*back, raw);
    EXPECT_EQ(base64DecodedSize(base64Encode(raw)), n);
  }
}

TEST(Base64, RefusesWhatIsNotBase64) {
  // Each input is malformed for a different reason: a symbol outside the alphabet, a lone
  // character, padding in the middle, too much padding, too little padding, non-zero bits under
  // the padding, or a space. Both the decoder and the size predictor must refuse every one.
  for (const char *bad : {"***", "A", "AB=C", "AAA==", "AB===", "QQ=", "QR==", "a b="}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
    EXPECT_FALSE(base64DecodedSize(bad).has_value()) << bad;
  }
  EXPECT_EQ(base64Decode("QQ"), std::optional<std::string>("A"));  // padding is optional
  // The URL variant accepts only its own alphabet. It refuses '+' and '/', and maps '-' and '_' to
  // the same bytes that '+' and '/' give in standard base64, with no padding needed.
  EXPECT_FALSE(base64UrlDecode("a+b/").has_value());
  EXPECT_EQ(base64UrlDecode("-_8"), base64Decode("+/8="));
}

TEST(Codes, AreLongGroupedAndReadable) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string c = randomCode();
    // 28 code symbols sit in seven groups of four, joined by six dashes, so the code is 34
    // characters long. With k % 5 == 4 the dashes fall at positions 4, 9, 14 and so on.
    ASSERT_EQ(c.size(), 28u + 6u);
    for (size_t k = 0; k < c.size(); ++k) {
      if (k % 5 == 4) EXPECT_EQ(c[k], '-');
      else EXPECT_NE(std::string("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(c[k]), std::string::npos) << c;
    }
    seen.insert(c);
  }
  // All 200 draws must differ, which catches a generator that repeats or is seeded poorly.
  EXPECT_EQ(seen.size(), 200u);
  // 32 random bytes in unpadded base64url need ceil(32 * 4 / 3) = 43 characters.
  EXPECT_GE(randomToken(32).size(), 43u);
}

TEST(Codes, NormalizeUndoesTypingHabits) {
  // Normalizing trims the code, uppercases it, and drops dashes and spaces. It also reads 'o' as 0
  // and 'I' or 'l' as 1. Applying it twice gives the same result as applying it once.
  EXPECT_EQ(normalizeCode(" abcd-efgh "), "ABCDEFGH");
  EXPECT_EQ(normalizeCode("o0-Il"), "0011");
  EXPECT_EQ(normalizeCode(normalizeCode("x y-z")), "XYZ");
}

TEST(Secrets, ConstantTimeEqualComparesWholeValues) {
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  // A prefix match is not enough: values of different lengths must compare unequal.
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
  // The digest is expected as 64 lowercase hex characters.
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Input, DepthIgnoresBracketsInsideStrings) {
  // Brackets inside string values are ignored, so this body counts three levels: the object, the
  // array and the inner array.
  EXPECT_EQ(jsonDepth(R"({"a":"[[[[{{{{","b":[1,[2]]})"), 3);
  // An escaped quote does not end the string, so the brackets after it are still string content.
  EXPECT_EQ(jsonDepth(R"({"a":"\"[["})"), 1);
  // One level past kMaxJsonDepth must be refused by parseBody as a 400 with the bad-JSON message,
  // not handed to the parser.
  std::string deep(kMaxJsonDepth + 1, '[');
  deep += std::string(kMaxJsonDepth + 1, ']');
  try {
    parseBody(deep);
    FAIL() << "deep JSON accepted";
  } catch (ApiError &e) {
    EXPECT_EQ(e.status, 400);
    EXPECT_EQ(e.message, msg::badJson);
  }
}

TEST(Input, TypesAreChecked) {
  json j = json::parse(R"({"s":"x","n":1.6,"b":true,"a":[],"big":1e300,"o":{}})");
  EXPECT_EQ(optString(j, "s"), "x");
  // 1.6 becomes 2, which shows the value is rounded rather than truncated.
  EXPECT_EQ(optInt(j, "n"), 2);
  EXPECT_EQ(optBool(j, "b"), true);
  EXPECT_FALSE(optString(j, "missing").has_value());
  EXPECT_THROW(optString(j, "n"), ApiError);
  EXPECT_THROW(optInt(j, "s"), ApiError);
  // 1e300 is a valid JSON number but does not fit an integer, so it is refused instead of
  // overflowing.
  EXPECT_THROW(optInt(j, "big"), ApiError);
  EXPECT_THROW(optArray(j, "o"), ApiError);
  EXPECT_THROW(optObject(j, "a"), ApiError);
  // A third argument of 0 makes even the one-character string "x" fail.
  EXPECT_THROW(optString(j, "s", 0), ApiError);
  // A body of only whitespace parses to an empty object, while a top-level array is refused.
  EXPECT_EQ(parseBody("  ").size(), 0u);
  EXPECT_THROW(parseBody("[1]"), ApiError);
}

TEST(Input, LoneSurrogatesAreMarkedNotFatal) {
  struct Case {
    const char *in;
    const char *out;
    bool found;
  };
  const Case cases[] = {
      {R"({"t":"a\ud800b"})", R"({"t":"a\uFFFFb"})", true},
      {R"({"t":"\udc00"})", R"({"t":"\uFFFF"})", true},
      {R"({"t":"\uD83D\uDE00"})", R"({"t":"\uD83D\uDE00"})", false},   // a proper pair
      {R"({"t":"\ud83d\u0041"})", R"({"t":"\uFFFF\u0041"})", true},   // high, then no low
      {R"({"t":"\\ud800"})", R"({"t":"\\ud800"})", false},             // an escaped backslash
      {R"({"t":"\ud800"})", R"({"t":"\uFFFF"})", true},                  // at the very end
      {R"({"t":"x"})", R"({"t":"x"})", false},
  };
  for (auto &c : cases) {
    // found starts as true, so a case that expects false proves the function clears the flag
    // itself.
    bool found = true;
    EXPECT_EQ(markLoneSurrogates(c.in, found), c.out) << c.in;
    EXPECT_EQ(found, c.found) << c.in;
  }
  // When given an out-flag, parseBody replaces lone surrogates and reports that it did.
  // holdsLoneSurrogate then points to the exact note that carried one, here the first.
  bool marked = false;
  json j = parseBody(R"({"notes":[{"id":"a","t":"\ud800"},{"id":"b","t":"ok"}]})", &marked);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(holdsLoneSurrogate(j["notes"][0]));
  EXPECT_FALSE(holdsLoneSurrogate(j["notes"][1]));
  EXPECT_THROW(parseBody(R"({"t":"\ud800"})"), ApiError);  // elsewhere a lone surrogate is still bad JSON
}

TEST(Input, CutKeepsCharactersWhole) {
  // Each Cyrillic letter takes two bytes. A 3-byte budget keeps one letter rather than splitting
  // the second letter in half.
  EXPECT_EQ(cutUtf8("абв", 3), "а");  // two bytes per letter
  EXPECT_EQ(cutUtf8("абв", 4), "аб");
  EXPECT_EQ(cutUtf8("ab", 10), "ab");
}

TEST(Config, OriginPatterns) {
  Config c;
  struct Case {
    const char *origin;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:5173", true},    {"http://localhost:80", true},       {"quelvo://app", true},
      {"http://127.0.0.1", false},        {"http://127.0.0.1:5173x", false},   {"http://127.0.0.1.evil:1", false},
      {"https://localhost:5173", false},  {"http://localhost:123456", false},  {"quelvo://app.evil", false},
      {"null", false},
  };
  for (auto &k : cases) EXPECT_EQ(originAllowed(c, k.origin), k.allowed) << k.origin;
  // Once explicit origins are set, the loopback defaults no longer apply.
  c.corsOrigins = {"https://notes.example.com"};
  EXPECT_TRUE(originAllowed(c, "https://notes.example.com"));
  EXPECT_FALSE(originAllowed(c, "http://127.0.0.1:5173"));
}

TEST(Config, FlagsOverEnvironmentAndSizes) {
  // The flag --limit-note=3K must win over the environment's 2M, giving 3 * 1024 bytes. Both
  // "--flag value" and "--flag=value" forms are parsed.
  setenv("LIMIT_NOTE", "2M", 1);
  // Admin emails are trimmed and lowercased, and the empty entry after the trailing comma is
  // dropped.
  setenv("ADMIN_EMAILS", " Boss@Example.com , b@example.com,", 1);
  const char *argv[] = {"quelvo-server", "--listen", "0.0.0.0:9000", "--limit-note=3K", "--data", "/tmp/x"};
  bool exitNow = false;
  Config c = loadConfig(6, const_cast<char **>(argv), exitNow);
  // The variables are cleared right after loading, so the later loadConfig calls see no
  // environment overrides.
  unsetenv("LIMIT_NOTE");
  unsetenv("ADMIN_EMAILS");
  EXPECT_FALSE(exitNow);
  EXPECT_EQ(c.listenHost, "0.0.0.0");
  EXPECT_EQ(c.listenPort, 9000);
  EXPECT_EQ(c.limits.noteBytes, 3 * 1024);
  EXPECT_EQ(c.adminEmails, (std::vector<std::string>{"boss@example.com", "b@example.com"}));
  // The database file name is joined onto the --data directory.
  EXPECT_EQ(c.sqlitePath(), "/tmp/x/quelvo.db");
  // An unknown flag, a size with an unknown suffix, and an unsupported store scheme each make
  // loadConfig throw instead of falling back to a default.
  const char *bad[] = {"quelvo-server", "--nonsense", "1"};
  EXPECT_THROW(loadConfig(3, const_cast<char **>(bad), exitNow), std::runtime_error);
  const char *badSize[] = {"quelvo-server", "--limit-file", "12Q"};
  EXPECT_THROW(loadConfig(3, const_cast<char **>(badSize), exitNow), std::runtime_error);
  const char *badStore[] = {"quelvo-server", "--store", "mysql://x"};
  EXPECT_THROW(loadConfig(3, const_cast<char **>(badStore), exitNow), std::runtime_error);
  EXPECT_TRUE(c.keepVersions) << "history is kept unless switched off";
  EXPECT_EQ(c.limits.noteCount, 0) << "no limit on the number of notes unless set";
  const char *history[] = {"quelvo-server", "--versions", "false", "--limit-note-count", "5000"};
  Config off = loadConfig(5, const_cast<char **>(history), exitNow);
  EXPECT_FALSE(off.keepVersions);
  EXPECT_EQ(off.limits.noteCount, 5000);
  // A switch accepts only boolean words, so "maybe" throws.
  const char *badSwitch[] = {"quelvo-server", "--versions", "maybe"};
  EXPECT_THROW(loadConfig(3, const_cast<char **>(badSwitch), exitNow), std::runtime_error);
}

// A signing key made for the test, published as a JWKS file.
class GoogleTokens : public ::testing::Test {
 protected:
  // A fresh 2048-bit RSA key is published as a one-key JWKS with kid k1. Its modulus and exponent
  // are stored as big-endian bytes in base64url, and KeySource is pointed at that file.
  void SetUp() override {
    key_ = EVP_RSA_gen(2048);
    ASSERT_NE(key_, nullptr);
    BIGNUM *n = nullptr, *e = nullptr;
    EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key_, OSSL_PKEY_PARAM_RSA_E, &e);
    auto bytes = [](BIGNUM *b) {
      std::string s(static_cast<size_t>(BN_num_bytes(b)), '\0');
      BN_bn2bin(b, reinterpret_cast<unsigned char *>(s.data()));
      return s;
    };
    json jwks{{"keys", json::array({{{"kty", "RSA"}, {"kid", "k1"}, {"alg", "RS256"}, {"use", "sig"},
                                     {"n", b64url(bytes(n))}, {"e", b64url(bytes(e))}}})}};
    // get_bn_param allocated n and e, so both are freed once they have been copied into the JSON.
    BN_free(n);
    BN_free(e);
    dir_ = tempDir();
    std::ofstream(dir_ / "jwks.json") << jwks.dump();
    keys_ = std::make_unique<KeySource>((dir_ / "jwks.json").string());
  }
  void TearDown() override {
    EVP_PKEY_free(key_);
    std::filesystem::remove_all(dir_);
  }

  std::string sign(const json &header, const json &payload) { return quelvo::testing::signJwt(key_, header, payload); }
  // These claims are valid at now_. The token expires ten minutes later, and the email has mixed
  // case to check that it is lowercased.
  json claims() {
    return {{"iss", "https://accounts.google.com"}, {"aud", "cid"}, {"sub", "1"}, {"email", "A@Example.com"},
            {"email_verified", true}, {"exp", now_ + 600}, {"iat", now_}};
  }
  json header() { return {{"alg", "RS256"}, {"kid", "k1"}}; }

  // A fixed clock is passed to every verification, so expiry checks do not depend on the real
  // time.
  int64_t now_ = 1700000000;
  EVP_PKEY *key_ = nullptr;
  std::filesystem::path dir_;
  std::unique_ptr<KeySource> keys_;
};

TEST_F(GoogleTokens, AcceptsAValidToken) {
  auto id = verifyGoogleIdToken(sign(header(), claims()), "cid", *keys_, now_);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->email, "a@example.com");
  json c = claims();
  // The issuer is also accepted without the https scheme.
  c["iss"] = "accounts.google.com";
  EXPECT_TRUE(verifyGoogleIdToken(sign(header(), c), "cid", *keys_, now_).has_value());
}

TEST_F(GoogleTokens, RefusesWrongClaims) {
  struct Case {
    const char *name;
    const char *field;
    json value;
  } cases[] = {
      {"audience", "aud", "other"},         {"issuer", "iss", "https://evil.example"},
      {"expired", "exp", now_ - 3600},      {"issued in the future", "iat", now_ + 3600},
      {"unverified", "email_verified", false}, {"no email", "email", ""},
  };
  // Each case breaks exactly one claim of an otherwise valid token, so a refusal can only come
  // from that claim.
  for (auto &k : cases) {
    json c = claims();
    c[k.field] = k.value;
    EXPECT_FALSE(verifyGoogleIdToken(sign(header(), c), "cid", *keys_, now_).has_value()) << k.name;
  }
  // An empty expected audience must refuse even a correct token.
  EXPECT_FALSE(verifyGoogleIdToken(sign(header(), claims()), "", *keys_, now_).has_value());
}

TEST_F(GoogleTokens, RefusesBadSignaturesAndAlgorithms) {
  std::string good = sign(header(), claims());
  std::string tampered = good;
  size_t dot = tampered.find('.');
  json c = claims();
  c["email"] = "mallory@example.com";
  // The header and the original signature are kept, but the payload is swapped, so the signature
  // no longer matches.
  tampered = good.substr(0, dot) + "." + b64url(c.dump()) + good.substr(good.rfind('.'));
  EXPECT_FALSE(verifyGoogleIdToken(tampered, "cid", *keys_, now_).has_value());
  json h = header();
  // Changing the algorithm to HS256 must be refused, whatever key the signer used.
  h["alg"] = "HS256";
  EXPECT_FALSE(verifyGoogleIdToken(sign(h, claims()), "cid", *keys_, now_).has_value());
  h = header();
  h["kid"] = "k2";
  EXPECT_FALSE(verifyGoogleIdToken(sign(h, claims()), "cid", *keys_, now_).has_value());
  // A token whose signature part is empty, and a token with only two parts, must both be refused
  // without throwing.
  EXPECT_FALSE(verifyGoogleIdToken(good.substr(0, good.rfind('.') + 1), "cid", *keys_, now_).has_value());
  EXPECT_FALSE(verifyGoogleIdToken("a.b", "cid", *keys_, now_).has_value());
}

TEST(Jwks, SkipsKeysThatCannotSign) {
  // None of these keys can verify RS256: one is EC, one has a one-byte modulus, and one is marked
  // for encryption. Text that is not JSON gives an empty set instead of an error.
  auto keys = parseJwks(R"({"keys":[{"kty":"EC","kid":"e"},{"kty":"RSA","kid":"short","n":"AQAB","e":"AQAB"},
                                    {"kty":"RSA","kid":"enc","use":"enc","n":"AQAB","e":"AQAB"}]})");
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(parseJwks("not json").empty());
}

TEST(Store, TransactionsRollBackOnError) {
  auto dir = tempDir();
  auto c = openSqlite((dir / "t.db").string(), true);
  migrate(*c);
  // Running migrate again on the same database must succeed.
  migrate(*c);  // a second start finds the schema in place
  inTransaction(*c, true, [&] { c->exec("INSERT INTO prefs (profile_id, key, t, v) VALUES ('p', 'a', 1, '1')"); });
  // The exception passes through inTransaction after the insert of 'b' is rolled back, so only 'a'
  // remains.
  EXPECT_THROW(inTransaction(*c, true,
                             [&] {
                               c->exec("INSERT INTO prefs (profile_id, key, t, v) VALUES ('p', 'b', 1, '1')");
                               throw ApiError{400, "x"};
                             }),
               ApiError);
  auto rows = c->query("SELECT key FROM prefs WHERE profile_id = ? ORDER BY key", {std::string("p")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].str(0), "a");
  auto mode = c->query("PRAGMA journal_mode");
  EXPECT_EQ(mode[0].str(0), "wal");
  // The connection is closed before the directory is removed, so the database file is no longer
  // held open.
  c.reset();
  std::filesystem::remove_all(dir);
}

TEST(Store, ParametersAreNeverSql) {
  auto dir = tempDir();
  auto c = openSqlite((dir / "t.db").string(), true);
  migrate(*c);
  std::string evil = "x'); DROP TABLE prefs; --";
  // Values are bound as parameters, so the text is stored exactly as given. The later query
  // finding it proves the prefs table still exists.
  c->exec("INSERT INTO prefs (profile_id, key, t, v) VALUES (?, ?, ?, ?)", {evil, evil, int64_t{1}, evil});
  auto rows = c->query("SELECT v FROM prefs WHERE key = ?", {evil});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].str(0), evil);
  c.reset();
  std::filesystem::remove_all(dir);
}
