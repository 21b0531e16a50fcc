/*
 * Verifies RS256-signed JSON Web Tokens against RSA keys from a JSON Web Key Set, and checks
 * Google ID token claims on top of that. parseJwks turns key set text into a map from key id to
 * OpenSSL public key, using rsaKey for each entry. KeySource::find holds a mutex and calls reload
 * when the map is empty, stale or lacks the requested id, with attempts spaced at least 30 seconds
 * apart. reload reads a file, or fetches over HTTPS through the collect and header callbacks.
 * verifyRs256 splits the token, looks up its key and checks the signature, and verifyGoogleIdToken
 * checks issuer, audience, times and e-mail on the payload it returns.
 */
#include "jwt.h"

#include <curl/curl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "crypto.h"

namespace quelvo {

using nlohmann::json;

namespace {

// Builds an RSA public key from big-endian modulus and exponent bytes through OpenSSL's parameter
// builder, or returns null if any step fails. Every intermediate object is freed on all paths,
// because these OpenSSL free functions accept null; only the key outlives the call, owned by the
// shared pointer with EVP_PKEY_free as deleter.
PublicKey rsaKey(const std::string &nBytes, const std::string &eBytes) {
  BIGNUM *n = BN_bin2bn(reinterpret_cast<const unsigned char *>(nBytes.data()), static_cast<int>(nBytes.size()), nullptr);
  BIGNUM *e = BN_bin2bn(reinterpret_cast<const unsigned char *>(eBytes.data()), static_cast<int>(eBytes.size()), nullptr);
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM *params = nullptr;
  EVP_PKEY_CTX *ctx = nullptr;
  EVP_PKEY *pkey = nullptr;
  // The chain stops at the first failure. params and ctx are assigned inside the condition, so the
  // cleanup below still sees whatever was created.
  if (n && e && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(bld)) &&
      (ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)) && EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) pkey = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  if (!pkey) return nullptr;
  return PublicKey(pkey, EVP_PKEY_free);
}

// libcurl write callback that appends body bytes to the std::string given as user data. Returning
// a count other than n makes libcurl abort with a write error, so a body that would pass 1u << 20
// = 1,048,576 bytes fails the fetch instead of growing.
size_t collect(char *data, size_t size, size_t nmemb, void *user) {
  auto *out = static_cast<std::string *>(user);
  size_t n = size * nmemb;
  if (out->size() + n > (1u << 20)) return 0;  // a key set is a few kilobytes
  out->append(data, n);
  return n;
}

// libcurl header callback, called once per header line. It lower-cases the line and, for
// Cache-Control, stores the number after max-age= into the long given as user data. For
// "Cache-Control: public, max-age=19800" it stores 19800, because atol stops at the comma or line
// end; a header without max-age leaves the default untouched.
size_t header(char *data, size_t size, size_t nmemb, void *user) {
  std::string line(data, size * nmemb);
  for (auto &c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (line.rfind("cache-control:", 0) == 0) {
    size_t p = line.find("max-age=");
    // The offset 8 skips the eight characters of "max-age=".
    if (p != std::string::npos) *static_cast<long *>(user) = std::atol(line.c_str() + p + 8);
  }
  return size * nmemb;
}

}  // namespace

// Parses with exceptions turned off, so malformed text, or a document without a keys array, gives
// an empty map rather than throwing.
std::map<std::string, PublicKey> parseJwks(const std::string &text) {
  std::map<std::string, PublicKey> out;
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("keys") || !doc["keys"].is_array()) return out;
  for (auto &k : doc["keys"]) {
    if (!k.is_object()) continue;
    if (k.value("kty", "") != "RSA") continue;
    // use and alg are optional in a key, but when present they must be "sig" and "RS256".
    if (k.contains("use") && k["use"] != "sig") continue;
    if (k.contains("alg") && k["alg"] != "RS256") continue;
    if (!k.contains("kid") || !k["kid"].is_string() || !k.contains("n") || !k["n"].is_string() ||
        !k.contains("e") || !k["e"].is_string())
      continue;
    auto n = base64UrlDecode(k["n"].get<std::string>());
    auto e = base64UrlDecode(k["e"].get<std::string>());
    if (!n || !e || n->size() < 256) continue;  // 2048-bit keys at least
    // A repeated kid keeps the last usable entry, because assignment overwrites.
    if (auto key = rsaKey(*n, *e)) out[k["kid"].get<std::string>()] = key;
  }
  return out;
}

// Called from find, which holds mu_. last_try_ is stamped before any work, so failed attempts also
// count toward the 30-second spacing. On any failure (fetch error, non-200 status, unreadable
// file, no usable keys), keys_ and fresh_until_ keep their old values, and earlier keys stay in
// use.
void KeySource::reload() {
  auto now = std::chrono::steady_clock::now();
  last_try_ = now;
  std::string text;
  // One hour of freshness when the response names no max-age.
  long maxAge = 3600;
  if (where_.rfind("https://", 0) == 0) {
    CURL *c = curl_easy_init();
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_URL, where_.c_str());
    // Only https is permitted as the protocol for this transfer.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    // Stops libcurl from using signals for its timeout, which a multithreaded process needs.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &text);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &maxAge);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    // status stays 0 when no response arrived at all.
    if (rc != CURLE_OK || status != 200) {
      std::cerr << "google keys: fetch failed (" << curl_easy_strerror(rc) << ", status " << status << ")\n";
      return;
    }
  } else {
    std::ifstream f(where_);
    if (!f) {
      std::cerr << "google keys: cannot read " << where_ << "\n";
      return;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    text = ss.str();
    // A local file counts as fresh for one minute only.
    maxAge = 60;
  }
  auto keys = parseJwks(text);
  if (keys.empty()) {
    std::cerr << "google keys: no usable keys in " << where_ << "\n";
    return;
  }
  keys_ = std::move(keys);
  loaded_ = true;
  // max-age is clamped to between one minute and one day. A max-age=0 header still caches for 60
  // seconds, and a year-long one for at most 86400.
  if (maxAge < 60) maxAge = 60;
  if (maxAge > 86400) maxAge = 86400;
  fresh_until_ = now + std::chrono::seconds(maxAge);
}

// Returns the key for kid, or null. Concurrent callers serialize on mu_, including while reload
// waits up to 10 seconds on the network.
PublicKey KeySource::find(const std::string &kid) {
  std::lock_guard g(mu_);
  auto now = std::chrono::steady_clock::now();
  // An unknown key id may mean the keys rotated; ask again, but at most every
  // 30 seconds so that made-up ids cannot drive traffic to the key server.
  bool need = !loaded_ || now >= fresh_until_ || !keys_.count(kid);
  bool mayTry = last_try_ == std::chrono::steady_clock::time_point{} || now - last_try_ >= std::chrono::seconds(30);
  if (need && mayTry) reload();
  auto it = keys_.find(kid);
  return it == keys_.end() ? nullptr : it->second;
}

// Returns the payload of a compact token with exactly three dot-separated parts. Its header must
// name RS256 and carry a string kid, and its signature must verify with that key. Malformed pieces
// give nullopt instead of an exception, and tokens over 16384 bytes are refused before any
// decoding.
std::optional<json> verifyRs256(const std::string &token, KeySource &keys) {
  if (token.size() > 16384) return std::nullopt;
  size_t a = token.find('.');
  if (a == std::string::npos) return std::nullopt;
  size_t b = token.find('.', a + 1);
  // A fourth dot-separated part is refused.
  if (b == std::string::npos || token.find('.', b + 1) != std::string::npos) return std::nullopt;
  auto headerText = base64UrlDecode(std::string_view(token).substr(0, a));
  auto payloadText = base64UrlDecode(std::string_view(token).substr(a + 1, b - a - 1));
  auto sig = base64UrlDecode(std::string_view(token).substr(b + 1));
  if (!headerText || !payloadText || !sig) return std::nullopt;
  json h = json::parse(*headerText, nullptr, false);
  json p = json::parse(*payloadText, nullptr, false);
  if (!h.is_object() || !p.is_object()) return std::nullopt;
  // The algorithm is fixed here, never taken from the token.
  if (h.value("alg", "") != "RS256" || !h.contains("kid") || !h["kid"].is_string()) return std::nullopt;
  PublicKey key = keys.find(h["kid"].get<std::string>());
  if (!key) return std::nullopt;
  EVP_MD_CTX *md = EVP_MD_CTX_new();
  // Hashes with SHA-256 and checks the RSA signature in one call. The signed message is the first
  // b bytes of the token; for "h.p.s", b is 3 and "h.p" is checked.
  bool ok = md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
            EVP_DigestVerify(md, reinterpret_cast<const unsigned char *>(sig->data()), sig->size(),
                             reinterpret_cast<const unsigned char *>(token.data()), b) == 1;
  EVP_MD_CTX_free(md);
  if (!ok) return std::nullopt;
  return p;
}

// Accepts the token only if it meets all of these: the signature verifies, the issuer is accepted,
// clientId appears in aud, exp has not passed by more than 60 seconds, any iat is at most 300
// seconds ahead, sub and email are non-empty, and email_verified holds. nowSec is Unix seconds
// from the caller. The email in the result is lower-cased.
std::optional<GoogleIdentity> verifyGoogleIdToken(const std::string &token, const std::string &clientId,
                                                  KeySource &keys, int64_t nowSec) {
  if (clientId.empty()) return std::nullopt;
  auto p = verifyRs256(token, keys);
  if (!p) return std::nullopt;
  // A missing or non-string claim yields an empty string, which the sub and email checks below
  // reject.
  auto str = [&](const char *k) { return p->contains(k) && (*p)[k].is_string() ? (*p)[k].get<std::string>() : ""; };
  auto num = [&](const char *k) -> std::optional<int64_t> {
    if (!p->contains(k) || !(*p)[k].is_number()) return std::nullopt;
    // Numeric claims are read as double and truncated, so 12.9 becomes 12.
    return static_cast<int64_t>((*p)[k].get<double>());
  };
  std::string iss = str("iss");
  if (iss != "accounts.google.com" && iss != "https://accounts.google.com") return std::nullopt;
  bool audOk = false;
  // aud may be a single string or an array of strings; a missing aud or any other type leaves
  // audOk false.
  if ((*p)["aud"].is_string()) audOk = (*p)["aud"] == clientId;
  else if ((*p)["aud"].is_array())
    for (auto &a : (*p)["aud"]) audOk = audOk || (a.is_string() && a == clientId);
  if (!audOk) return std::nullopt;
  auto exp = num("exp");
  // With nowSec 1000, exp 950 still passes (950 + 60 = 1010 is not below 1000), but exp 930 fails
  // (990).
  if (!exp || *exp + 60 < nowSec) return std::nullopt;
  auto iat = num("iat");
  if (iat && *iat > nowSec + 300) return std::nullopt;
  GoogleIdentity id;
  id.sub = str("sub");
  id.email = str("email");
  id.name = str("name");
  id.picture = str("picture");
  // Accepts either the boolean true or the string "true".
  bool verified = p->contains("email_verified") &&
                  ((*p)["email_verified"] == true || (*p)["email_verified"] == "true");
  if (id.sub.empty() || id.email.empty() || !verified) return std::nullopt;
  for (auto &c : id.email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return id;
}

}  // namespace quelvo
