// The service called directly, without HTTP: a SQLite store in a temporary
// directory and a clock the test moves, so that expiry rules are checked at
// their exact edges without waiting.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "crypto.h"
#include "db.h"
#include "jwt_signer.h"
#include "service.h"

using namespace quelvo;

namespace {

constexpr const char *kMaster = "the-master-key-of-this-server";
constexpr int64_t kStart = 1'800'000'000'000;  // ms

// Each test gets a new temporary directory, SQLite store, pool and Config. The Service is built on
// its first use, so a test may change cfg_ freely before its first request. Resetting service_
// stands for a restart: the next call builds a new Service over the same store, reading cfg_ as it
// then is.
class ServiceCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps runs that happen at the same time from sharing a store file.
    dir_ = std::filesystem::temp_directory_path() / ("quelvo-service-" + randomToken(6));
    std::filesystem::create_directories(dir_);
    std::string path = (dir_ / "store.db").string();
    // Every connection in the pool opens the same file, so the connections the service takes see
    // what the fixture writes through its own connections.
    pool_ = std::make_unique<Pool>([path] { return openSqlite(path, true); }, 4);
    auto c = pool_->acquire();
    // Migration runs once, before any Service exists, so every handler finds the schema in place.
    migrate(*c);
    cfg_.syncToken = kMaster;
    // Only the Google token test writes this file; other tests never reach Google sign-in.
    cfg_.googleKeys = (dir_ / "jwks.json").string();  // never the network
    // The limit is set this high so that the many requests with wrong or missing keys in other
    // tests never lock 10.0.0.1. The test about failed keys lowers it to 3.
    cfg_.limits.failedAttempts = 1000;
  }
  void TearDown() override {
    // The order matters. The service goes first because it was built from *pool_ and its clock
    // captures this; the pool goes next, and only then is the directory removed, once no
    // connection needs the file.
    service_.reset();
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }

  Service &service() {
    // The clock lambda reads now_ on every call, so a test moves the service's time just by
    // changing now_, without building the service again.
    if (!service_) service_ = std::make_unique<Service>(cfg_, *pool_, [this] { return now_; });
    return *service_;
  }

  Reply call(const std::string &method, const std::string &path, const std::string &body,
             const std::string &key = kMaster, const std::string &client = "10.0.0.1") {
    // An empty key sends an empty authorization value rather than "Bearer ", which the service
    // sees as no key at all.
    RequestInfo req{method, path, body, client, key.empty() ? "" : "Bearer " + key};
    return service().handle(req);
  }
  Reply post(const std::string &path, const json &body, const std::string &key = kMaster,
             const std::string &client = "10.0.0.1") {
    // The JSON body is sent as text, the way a client would send it.
    return call("POST", path, body.dump(), key, client);
  }
  // The answer of a call that must succeed.
  json okPost(const std::string &path, const json &body, const std::string &key = kMaster) {
    Reply r = post(path, body, key);
    // EXPECT rather than ASSERT, so the test goes on after a failure. An error reply is still
    // JSON, so the parse below still succeeds.
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return json::parse(r.body);
  }
  // value() gives "" when the reply has no "error" field, so a successful reply compares as an
  // empty message.
  static std::string error(const Reply &r) { return json::parse(r.body).value("error", ""); }

  std::string pairDevice(const std::string &name) {
    // The master key makes a pairing code. The claim carries no key, and its answer holds the new
    // device's bearer key, which is returned.
    json made = okPost("/pair/create", json::object());
    return okPost("/pair/claim", {{"code", made["code"]}, {"name", name}}, "")["token"];
  }

  static json note(const std::string &id, int64_t updated) {
    // The only fields are id, updated and text. The text is derived from the id, so a reply's text
    // can be checked against the id alone.
    return {{"id", id}, {"updated", updated}, {"text", "text of " + id}};
  }
  static std::set<std::string> ids(const json &list) {
    // A set makes the comparisons independent of the order in which the service lists notes.
    std::set<std::string> out;
    for (auto &x : list) out.insert(x["id"].get<std::string>());
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<Pool> pool_;
  Config cfg_;
  // This is the instant the service's clock returns. Tests move it forward and back to reach
  // expiry edges exactly.
  int64_t now_ = kStart;
  std::unique_ptr<Service> service_;
};

}  // namespace

TEST_F(ServiceCalls, TheRouteTableIsTheOneListOfEndpoints) {
  // Each (method, path) pair may appear only once in the table.
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto &r : Service::routes()) {
    // emplace(...).second is false when the pair was already in the set, which marks a duplicate
    // entry.
    EXPECT_TRUE(seen.emplace(r.method, r.path).second) << "listed twice: " << r.method << " " << r.path;
    EXPECT_TRUE(Service::known(r.method, r.path)) << r.path;
    EXPECT_EQ(Service::needsBearer(r.method, r.path), r.auth == Service::Auth::Bearer) << r.path;
    // 256 * 1024 = 262144 bytes is the smallest body limit any listed route may have.
    EXPECT_GE(service().bodyLimit(r.method, r.path), 256 * 1024) << r.path;
  }
  // GET /sync and POST /version are real paths with the wrong method, and PUT is a method no route
  // uses. Each must count as unknown, need no key and allow a body of 0 bytes.
  for (auto [method, path] : {std::pair{"GET", "/sync"}, {"POST", "/version"}, {"POST", "/nope"}, {"PUT", "/sync"}}) {
    EXPECT_FALSE(Service::known(method, path)) << method << " " << path;
    EXPECT_FALSE(Service::needsBearer(method, path)) << method << " " << path;
    EXPECT_EQ(service().bodyLimit(method, path), 0) << method << " " << path;
  }
}

TEST_F(ServiceCalls, KeysAreCheckedBeforeAnyHandlerRuns) {
  struct Case {
    const char *name, *method, *path, *authorization;
    int status;
    const char *message;
  };
  // The string is built once, before the array, so the c_str() pointers stored in cases stay valid
  // for the whole loop.
  const std::string master = std::string("Bearer ") + kMaster;
  const Case cases[] = {
      {"no key", "POST", "/sync", "", 401, msg::badKey},
      {"wrong key", "POST", "/sync", "Bearer wrong", 401, msg::badKey},
      {"other scheme", "POST", "/sync", "Basic x", 401, msg::badKey},
      {"wrong key on a GET", "GET", "/devices", "Bearer wrong", 401, msg::badKey},
      {"unknown path", "POST", "/nope", master.c_str(), 404, msg::badRequest},
      {"wrong method", "GET", "/sync", master.c_str(), 404, msg::badRequest},
  };
  for (const Case &c : cases) {
    // The body "{}" is 2 bytes long, which is the length handed to admit below.
    RequestInfo req{c.method, c.path, "{}", "10.0.0.9", c.authorization};
    Reply r = service().handle(req);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(error(r), c.message) << c.name;
    // The same refusal comes from the request line and headers alone.
    std::optional<Service::Caller> caller;
    // admit sees only the request line, the headers and the declared body length. It returns a
    // reply when it refuses, and it fills caller only when it accepts.
    auto early = service().admit(req, 2, caller);
    ASSERT_TRUE(early.has_value()) << c.name;
    EXPECT_EQ(early->status, c.status) << c.name;
    EXPECT_FALSE(caller.has_value()) << c.name;
  }
  // Open endpoints need no key; the master key is found by admit and not
  // looked up again.
  EXPECT_EQ(call("GET", "/version", "", "").status, 200);
  std::optional<Service::Caller> caller;
  RequestInfo req{"POST", "/sync", "", "10.0.0.9", master};
  // For the master key, admit returns no reply and sets caller->master. handle(req, caller) then
  // uses that caller instead of checking the key again.
  EXPECT_FALSE(service().admit(req, 2, caller).has_value());
  ASSERT_TRUE(caller.has_value());
  EXPECT_TRUE(caller->master);
  // The body is filled in only after admit, because admit needs the length alone. This mirrors a
  // server reading the body once the headers pass.
  req.body = "{}";
  EXPECT_EQ(service().handle(req, caller).status, 200);
}

TEST_F(ServiceCalls, SyncRoundTripBetweenTwoDevices) {
  std::string phone = pairDevice("Phone");
  // The master key writes under the page session "desk". Its own write is then left out of the
  // answer, and the reply's now equals kStart, the stamp the write got.
  json wrote = okPost("/sync", {{"session", "desk"}, {"notes", {note("n1", 10)}}});
  EXPECT_EQ(wrote["now"], kStart) << "a write is stamped with the service's clock";
  EXPECT_EQ(wrote["notes"], json::array()) << "the request's own write is not sent back";

  // The phone reads everything from 0 and asks for counts. The read happens at kStart, the same
  // instant as the write, so its now comes back as kStart + 1, past the stamp of n1.
  json got = okPost("/sync", {{"since", 0}, {"counts", true}}, phone);
  EXPECT_EQ(ids(got["notes"]), std::set<std::string>{"n1"});
  EXPECT_EQ(got["notes"][0]["text"], "text of n1");
  EXPECT_EQ(got["counts"]["notes"], 1);
  EXPECT_EQ(got["now"], kStart + 1) << "a read after a write at the same instant pages past it";

  now_ += 5000;
  // The tombstone's own "at" of 20 is kept as sent. The service stamps the change with its clock,
  // kStart + 5000.
  json deleted = okPost("/sync", {{"tombstones", {{{"id", "n1"}, {"kind", "note"}, {"at", 20}}}}}, phone);
  EXPECT_EQ(deleted["now"], kStart + 5000);
  // Paging from kStart (the now of the first write) finds the tombstone stamped at kStart + 5000.
  // The note n1 itself is no longer sent.
  json back = okPost("/sync", {{"since", wrote["now"]}, {"session", "desk"}});
  EXPECT_EQ(back["notes"], json::array());
  ASSERT_EQ(back["tombstones"].size(), 1u);
  EXPECT_EQ(back["tombstones"][0], (json{{"id", "n1"}, {"kind", "note"}, {"at", 20}}));

  // The wall clock going back does not take `now` back with it: a device
  // paging with it would miss what is stamped in between.
  now_ -= 3600 * 1000;
  json late = okPost("/sync", {{"notes", {note("n2", 30)}}}, phone);
  EXPECT_EQ(late["now"], kStart + 5001);
  // Paging from the previous answer's now finds n2, even though the wall clock was behind when n2
  // was written.
  json rest = okPost("/sync", {{"since", back["now"]}});
  EXPECT_EQ(ids(rest["notes"]), std::set<std::string>{"n2"});
}

TEST_F(ServiceCalls, BodyLimitsComeFromTheTable) {
  // /sync and /files/put follow bodyBytes. /profile/sync follows 2 * prefsBytes + 65536 = 67536,
  // and /pair/claim keeps its 262144 bytes whatever is configured.
  cfg_.limits.bodyBytes = 4096;
  cfg_.limits.prefsBytes = 1000;
  struct Case {
    const char *path;
    int64_t limit;
  };
  const Case cases[] = {
      {"/sync", 4096}, {"/files/put", 4096}, {"/profile/sync", 1000 * 2 + 65536}, {"/pair/claim", 256 * 1024}};
  for (const Case &c : cases) {
    EXPECT_EQ(service().bodyLimit("POST", c.path), c.limit) << c.path;
    // The body is spaces only. One byte over the limit must give 413. At the limit the body may
    // still be refused as bad JSON, so only 413 is ruled out there.
    Reply over = call("POST", c.path, std::string(static_cast<size_t>(c.limit) + 1, ' '));
    EXPECT_EQ(over.status, 413) << c.path;
    EXPECT_EQ(error(over), msg::badRequest) << c.path;
    Reply at = call("POST", c.path, std::string(static_cast<size_t>(c.limit), ' '));
    EXPECT_NE(at.status, 413) << c.path << " " << at.body;
    RequestInfo head{"POST", c.path, "", "10.0.0.1", std::string("Bearer ") + kMaster};
    std::optional<Service::Caller> caller;
    // A declared length of limit + 1 is refused by admit before any body is read. The exact limit
    // passes.
    auto early = service().admit(head, c.limit + 1, caller);
    ASSERT_TRUE(early.has_value()) << c.path;
    EXPECT_EQ(early->status, 413) << c.path;
    EXPECT_FALSE(service().admit(head, c.limit, caller).has_value()) << c.path;
  }
}

TEST_F(ServiceCalls, CodesAndSignInRequestsExpireByTheServiceClock) {
  cfg_.limits.pairTtlSec = 600;
  cfg_.limits.signInTtlSec = 60;
  // Both codes are made at kStart, so both expire at kStart + 600000 ms.
  std::string first = okPost("/pair/create", json::object())["code"];
  std::string second = okPost("/pair/create", json::object())["code"];
  // The sign-in request is started without a key at kStart, so it stays good through kStart +
  // 60000.
  json signIn = okPost("/auth/device/start", {{"name", "w"}}, "");

  now_ += 60 * 1000;  // the last instant the sign-in request is good
  EXPECT_EQ(okPost("/auth/device/poll", {{"deviceCode", signIn["deviceCode"]}}, ""), (json{{"status", "pending"}}));
  now_ += 1;
  // One millisecond past kStart + 60000 the poll answers 410, not pending.
  Reply poll = post("/auth/device/poll", {{"deviceCode", signIn["deviceCode"]}}, "");
  EXPECT_EQ(poll.status, 410);
  EXPECT_EQ(error(poll), msg::signInExpired);

  now_ = kStart + 600 * 1000;  // the last instant the codes are good
  // The first code is claimed at the very last good instant. The second is tried 1 ms later and is
  // refused as invalid, not as expired.
  EXPECT_EQ(post("/pair/claim", {{"code", first}, {"name", "a"}}, "").status, 200);
  now_ += 1;
  Reply late = post("/pair/claim", {{"code", second}, {"name", "b"}}, "");
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(error(late), msg::codeInvalid);
}

TEST_F(ServiceCalls, FailedKeysLockAnAddressForItsWindowOnly) {
  cfg_.limits.failedAttempts = 3;
  cfg_.limits.attemptWindowSec = 600;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post("/sync", json::object(), "guess" + std::to_string(i), "10.1.1.1").status, 401);
  Reply locked = post("/sync", json::object(), kMaster, "10.1.1.1");
  EXPECT_EQ(locked.status, 429) << "the right key is not even compared";
  EXPECT_EQ(error(locked), msg::tooManyFailures);
  EXPECT_EQ(post("/sync", json::object(), kMaster, "10.2.2.2").status, 200) << "other addresses are not locked";
  // At kStart + 599999 the window of 600000 ms has not passed yet. At kStart + 600000 it has.
  now_ += 600 * 1000 - 1;
  EXPECT_EQ(post("/sync", json::object(), kMaster, "10.1.1.1").status, 429);
  now_ += 1;
  EXPECT_EQ(post("/sync", json::object(), kMaster, "10.1.1.1").status, 200) << "the window has passed";
}

TEST_F(ServiceCalls, GoogleTokensAreCheckedAgainstTheServiceClock) {
  // The RSA key is generated at run time. Its public half is published to the service as a JWKS
  // file, and its private half signs the token.
  EVP_PKEY *key = EVP_RSA_gen(2048);
  ASSERT_NE(key, nullptr);
  BIGNUM *n = nullptr, *e = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
  // BN_bn2bin writes the number big-endian with no leading zeros. With unpadded base64url, this is
  // the form JWKS uses for "n" and "e".
  auto bytes = [](BIGNUM *b) {
    std::string s(static_cast<size_t>(BN_num_bytes(b)), '\0');
    BN_bn2bin(b, reinterpret_cast<unsigned char *>(s.data()));
    return s;
  };
  using quelvo::testing::b64url;
  json jwks{{"keys", json::array({{{"kty", "RSA"}, {"kid", "k1"}, {"alg", "RS256"}, {"use", "sig"},
                                   {"n", b64url(bytes(n))}, {"e", b64url(bytes(e))}}})}};
  BN_free(n);
  BN_free(e);
  // The file is written and cfg_ is set before the first request of this test, so the service is
  // built reading this key set and this client id.
  std::ofstream(dir_ / "jwks.json") << jwks.dump();
  cfg_.googleClientId = "cid";
  // The token's address is put on the allow list, so that a token which passes its checks is also
  // let in and answers 200.
  cfg_.allowedEmails = {"a@example.com"};
  // iat = 1800000000 seconds and exp = iat + 600. The cases probe 300 s of tolerance before iat
  // and 60 s after exp.
  const int64_t iat = kStart / 1000;
  std::string token = quelvo::testing::signJwt(
      key, {{"alg", "RS256"}, {"kid", "k1"}},
      {{"iss", "https://accounts.google.com"}, {"aud", "cid"}, {"sub", "1"}, {"email", "a@example.com"},
       {"email_verified", true}, {"exp", iat + 600}, {"iat", iat}});
  // Only the signed token is needed from here on, so the key is freed.
  EVP_PKEY_free(key);

  struct Case {
    const char *name;
    int64_t at;  // seconds
    int status;
  };
  // Worked edges: iat - 301 is refused and iat - 300 passes. exp = iat + 600, so iat + 660 is
  // exactly 60 s past expiry and passes, while iat + 661 is refused.
  const Case cases[] = {
      {"issued too far ahead of the server", iat - 301, 403},
      {"a little ahead is tolerated", iat - 300, 200},
      {"within its life", iat + 600, 200},
      {"a minute of slack after expiry", iat + 660, 200},
      {"expired", iat + 661, 403},
  };
  for (const Case &c : cases) {
    // now_ is set absolutely for each case, in milliseconds, rather than moved from the previous
    // one.
    now_ = c.at * 1000;
    Reply r = post("/auth/google", {{"idToken", token}, {"name", "x"}}, "");
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
  }
}

TEST_F(ServiceCalls, DevicesArePairedListedAndRevoked) {
  // The name has spaces at both ends and a tab in the middle. The listing shows it trimmed, with
  // the tab turned into a space.
  std::string phone = pairDevice("  Phone\tof mine  ");
  Reply listed = call("GET", "/devices", "", phone);
  ASSERT_EQ(listed.status, 200);
  json list = json::parse(listed.body);
  ASSERT_EQ(list["devices"].size(), 1u);
  EXPECT_EQ(list["devices"][0]["name"], "Phone of mine") << "names are trimmed and kept on one line";
  // "current" holds the id of the device whose key made the request.
  EXPECT_EQ(list["current"], list["devices"][0]["id"]);
  EXPECT_EQ(json::parse(call("GET", "/devices", "").body)["current"], nullptr) << "the master key is no device";

  // Revoking an id that is not a device of the profile answers 404 and changes nothing.
  Reply unknown = post("/devices/revoke", {{"id", "nope"}});
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(error(unknown), msg::noDevice);
  okPost("/devices/revoke", {{"id", list["devices"][0]["id"]}});
  Reply gone = post("/sync", json::object(), phone);
  // The revoked key is refused as a bad key (401), the same answer as a key that never existed.
  EXPECT_EQ(gone.status, 401) << "a revoked device's key opens nothing";
  EXPECT_EQ(error(gone), msg::badKey);
}

TEST_F(ServiceCalls, FilesKeepTheirTypeAndTheirKindsLimit) {
  // Images get 12 bytes in all. Stored size is counted from the data text, so "AAAA" takes 4.
  cfg_.limits.imagesBytes = 12;
  // The stored type is lowercased and loses its parameters: "Image/PNG; q=1" comes back as
  // "image/png".
  okPost("/files/put", {{"id", "a"}, {"mime", "Image/PNG; q=1"}, {"data", "AAAA"}});
  json got = okPost("/files/get", {{"id", "a"}});
  EXPECT_EQ(got, (json{{"id", "a"}, {"mime", "image/png"}, {"data", "AAAA"}}));
  struct Case {
    const char *name;
    json body;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"active content", {{"id", "b"}, {"mime", "text/html"}, {"data", "AAAA"}}, 415, msg::badFileType},
      {"a path for an id", {{"id", "../b"}, {"mime", "image/png"}, {"data", "AAAA"}}, 400, msg::badFile},
      {"images over their limit", {{"id", "b"}, {"mime", "image/png"}, {"data", "AAAAAAAAAAAA"}}, 413,
       msg::noSpaceImages},
  };
  for (const Case &c : cases) {
    Reply r = post("/files/put", c.body);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(error(r), c.message) << c.name;
  }
  // Replacing "a" with 12 bytes counts 12 in place of its old 4. That is exactly the 12-byte
  // limit, so it is accepted.
  okPost("/files/put", {{"id", "a"}, {"mime", "image/png"}, {"data", "AAAAAAAAAAAA"}});  // replacing is not adding
  // Audio is counted apart from images, so these 12 bytes fit even though images are at their
  // limit.
  okPost("/files/put", {{"id", "c"}, {"mime", "audio/ogg"}, {"data", "AAAAAAAAAAAA"}});  // another kind
  // "b" was refused in every case above, so nothing was stored under that id.
  EXPECT_EQ(post("/files/get", {{"id", "b"}}).status, 404);
}

TEST_F(ServiceCalls, SettingsMergeByTimeAndTheKeyBagIsSetOnce) {
  struct Case {
    const char *name;
    int64_t t;
    const char *value;
    const char *kept;
  };
  // The setting starts as "dark" with t = 100. Each case below runs against what the previous one
  // left.
  okPost("/profile/sync", {{"prefs", {{"theme", {{"v", "dark"}, {"t", 100}}}}}});
  const Case cases[] = {
      {"older ignored", 50, "old", "dark"}, {"tie to incoming", 100, "tie", "tie"}, {"newer wins", 200, "new", "new"}};
  for (const Case &c : cases) {
    json out = okPost("/profile/sync", {{"prefs", {{"theme", {{"v", c.value}, {"t", c.t}}}}}});
    // The reply holds the merged state. A losing change therefore shows the value that is kept,
    // not the one that was sent.
    EXPECT_EQ(out["prefs"]["theme"]["v"], c.kept) << c.name;
  }

  json bag{{"v", 1}, {"salt", "c2FsdA=="}, {"iter", 1000}, {"wrapped", "x:y"}, {"check", "z"}};
  Reply purge = post("/e2e/purge", json::object());
  // Purging before any key bag exists is refused with 409.
  EXPECT_EQ(purge.status, 409) << "without a key bag the readable copies are the only ones";
  // A readable note is written while the profile is still unencrypted, so the purge below has
  // something to remove.
  okPost("/sync", {{"notes", {note("plain", 1)}}});
  okPost("/e2e/enable", {{"keybag", bag}});
  // The key bag comes back exactly as it was stored.
  EXPECT_EQ(json::parse(call("GET", "/e2e/keybag", "").body)["keybag"], bag);
  bag["salt"] = "b3RoZXI=";
  EXPECT_EQ(post("/e2e/enable", {{"keybag", bag}}).status, 409) << "a second key bag would lock out the first key";
  EXPECT_EQ(post("/sync", {{"notes", {note("plain2", 2)}}}).status, 409) << "no readable notes once encrypted";
  // Once a key bag exists, the purge succeeds, and a full read from 0 finds no readable notes.
  okPost("/e2e/purge", json::object());
  EXPECT_EQ(okPost("/sync", {{"since", 0}})["notes"], json::array());
}

// ---- earlier texts of notes --------------------------------------------------

namespace {

json textNote(const std::string &id, int64_t updated, const std::string &text, const std::string &title = "T") {
  // The note carries a title and an empty meta object next to its text, so a change of title alone
  // can be sent as its own edit.
  return {{"id", id}, {"updated", updated}, {"title", title}, {"text", text}, {"meta", json::object()}};
}

std::vector<std::string> previews(const json &answer) {
  // The previews are returned in the service's order, so tests can check newest-first order
  // together with the text.
  std::vector<std::string> out;
  for (auto &v : answer["versions"]) out.push_back(v["preview"]);
  return out;
}

}  // namespace

TEST_F(ServiceCalls, SyncKeepsTheTextsItReplaces) {
  std::string phone = pairDevice("Phone");
  // "first" is written at kStart with the title "One". Nothing is kept yet, because no earlier
  // text existed.
  okPost("/sync", {{"notes", {textNote("n1", 10, "first", "One")}}});
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}})["versions"], json::array()) << "a new note replaces nothing";
  const char *edits[] = {"second\nline", "third", "fourth"};
  for (int i = 0; i < 3; ++i) {
    // Each edit comes 1000 ms later, so the replaced texts are saved at kStart + 1000, + 2000 and
    // + 3000. Writers alternate: master, phone, master.
    now_ += 1000;
    okPost("/sync", {{"notes", {textNote("n1", 20 + i, edits[i], "Title " + std::to_string(i))}}},
           i % 2 ? phone : kMaster);
  }
  // What does not replace the text keeps nothing: the same record sent again,
  // a change of other fields, an older copy that loses, and a text that
  // replaces an empty one.
  okPost("/sync", {{"notes", {textNote("n1", 22, "fourth", "Title 2")}}});
  // The title changes but the text stays "fourth", so nothing is kept.
  okPost("/sync", {{"notes", {textNote("n1", 23, "fourth", "Renamed")}}});
  // updated 5 is older than the stored 23, so this copy loses and replaces no text.
  okPost("/sync", {{"notes", {textNote("n1", 5, "stale")}}});
  okPost("/sync", {{"notes", {textNote("empty", 1, "")}}});
  // The text replaced here was empty, and an empty text is not kept.
  okPost("/sync", {{"notes", {textNote("empty", 2, "now text")}}});

  json list = okPost("/versions", {{"id", "n1"}}, phone);
  ASSERT_EQ(list["versions"].size(), 3u) << list;
  // Newest first: "third" was replaced at +3000, "second\nline" at +2000 and "first" at +1000. The
  // newline shows as a space in the preview.
  EXPECT_EQ(previews(list), (std::vector<std::string>{"third", "second line", "first"})) << "newest first";
  const json &oldest = list["versions"][2];
  EXPECT_EQ(oldest["title"], "One");
  EXPECT_EQ(oldest["len"], 5);
  EXPECT_EQ(oldest["saved"], kStart + 1000) << "saved when it was replaced, by the service's clock";
  EXPECT_EQ(okPost("/versions", {{"id", "empty"}})["versions"], json::array()) << "an empty text is not kept";

  // Index 1 is the "second\nline" text. It was replaced at kStart + 2000 and carries the title it
  // had then, "Title 0".
  json got = okPost("/versions/get", {{"id", list["versions"][1]["id"]}, {"noteId", "n1"}});
  EXPECT_EQ(got, (json{{"title", "Title 0"}, {"text", "second\nline"}, {"saved", kStart + 2000}}));

  // A device keeps the present text on purpose before it puts an old one back.
  now_ += 1000;
  // The save happens at kStart + 4000 with a text that is not the present one. It is kept as
  // given.
  okPost("/versions/save", {{"noteId", "n1"}, {"title", "Ж"}, {"text", "їжак 🦔"}}, phone);
  json after = okPost("/versions", {{"id", "n1"}});
  ASSERT_EQ(after["versions"].size(), 4u);
  EXPECT_EQ(after["versions"][0]["preview"], "їжак 🦔");
  // "їжак 🦔" is four letters, a space and one emoji: 6 characters, though many more bytes in
  // UTF-8.
  EXPECT_EQ(after["versions"][0]["len"], 6) << "characters, not bytes";
  EXPECT_EQ(after["versions"][0]["saved"], now_);
  // Putting an old text back: the present text is kept first, and the sync
  // that then replaces it does not keep it a second time.
  okPost("/versions/save", {{"noteId", "n1"}, {"title", "Renamed"}, {"text", "fourth"}});
  okPost("/sync", {{"notes", {textNote("n1", 30, "first", "One")}}});
  EXPECT_EQ(previews(okPost("/versions", {{"id", "n1"}})),
            (std::vector<std::string>{"fourth", "їжак 🦔", "third", "second line", "first"}));

  struct Case {
    const char *name, *path;
    json body;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"list without a note", "/versions", json::object(), 400, msg::noNote},
      {"get without a version", "/versions/get", {{"noteId", "n1"}}, 400, msg::noVersion},
      {"get without a note", "/versions/get", {{"id", "x"}}, 400, msg::noNote},
      {"unknown version", "/versions/get", {{"id", "nope"}, {"noteId", "n1"}}, 404, msg::versionNotFound},
      {"version of another note", "/versions/get", {{"id", list["versions"][0]["id"]}, {"noteId", "empty"}}, 404,
       msg::versionNotFound},
      {"save without text", "/versions/save", {{"noteId", "n1"}, {"title", "x"}}, 400, msg::badRequest},
      {"save with a text of the wrong type", "/versions/save", {{"noteId", "n1"}, {"text", 5}}, 400, msg::badRequest},
      {"save without a note", "/versions/save", {{"text", "x"}}, 400, msg::noNote},
  };
  for (const Case &c : cases) {
    Reply r = post(c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(error(r), c.message) << c.name;
  }
  // Still the same 5, so none of the refused saves above stored anything.
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}})["versions"].size(), 5u) << "refused saves store nothing";
}

TEST_F(ServiceCalls, HistoryKeepsFiftyVersionsOfANoteForNinetyDays) {
  // One day in milliseconds; the ll suffix keeps the product in 64 bits.
  constexpr int64_t kDay = 24 * 3600 * 1000ll;
  okPost("/sync", {{"notes", {textNote("old", 1, "old text")}}});
  // The second write replaces "old text", which gives exactly one version. It is saved at the
  // service's time of that write.
  okPost("/sync", {{"notes", {textNote("old", 2, "old text, edited")}}});  // one version
  // 56 writes of "busy" (i = 0 to 55) replace 55 texts, v0 to v54. Only the newest 50 are kept,
  // v54 down to v5.
  for (int i = 0; i <= 55; ++i) {
    now_ += 10;
    okPost("/sync", {{"notes", {textNote("busy", 10 + i, "v" + std::to_string(i))}}});
  }
  json busy = okPost("/versions", {{"id", "busy"}});
  ASSERT_EQ(busy["versions"].size(), 50u);
  EXPECT_EQ(busy["versions"][0]["preview"], "v54");
  EXPECT_EQ(busy["versions"][49]["preview"], "v5") << "the oldest beyond fifty go";

  json oldList = okPost("/versions", {{"id", "old"}});
  ASSERT_EQ(oldList["versions"].size(), 1u);
  std::string oldId = oldList["versions"][0]["id"];
  // The stored saved time is read back rather than assumed, and the clock is put exactly 90 days
  // after it.
  now_ = oldList["versions"][0]["saved"].get<int64_t>() + 90 * kDay;
  EXPECT_EQ(okPost("/versions", {{"id", "old"}})["versions"].size(), 1u) << "ninety days old is still kept";
  EXPECT_EQ(post("/versions/get", {{"id", oldId}, {"noteId", "old"}}).status, 200);
  // One millisecond past 90 days, the version is hidden from both the listing and the get.
  now_ += 1;
  EXPECT_EQ(okPost("/versions", {{"id", "old"}})["versions"], json::array()) << "older ones are not offered";
  EXPECT_EQ(post("/versions/get", {{"id", oldId}, {"noteId", "old"}}).status, 404);

  auto stored = [&] {
    auto c = pool_->acquire();
    // This counts rows straight in the versions table, so it sees versions the service no longer
    // offers.
    return c->query("SELECT COUNT(*) FROM versions WHERE note_id = 'old'")[0].num(0);
  };
  EXPECT_EQ(stored(), 1) << "reading removes nothing";
  // This write replaces "v55", which makes 51 versions of "busy" before trimming. It also drops
  // every version older than 90 days, which removes the one of "old".
  okPost("/sync", {{"notes", {textNote("busy", 100, "later")}}});
  EXPECT_EQ(stored(), 0) << "the next write removes what has aged out";
  json younger = okPost("/versions", {{"id", "busy"}});
  ASSERT_EQ(younger["versions"].size(), 50u) << "younger versions stay";
  // "v55" is now the newest, and trimming back to 50 removes "v5".
  EXPECT_EQ(younger["versions"][0]["preview"], "v55");
}

TEST_F(ServiceCalls, VersionsBelongToTheProfileAndAnEncryptedOneKeepsNone) {
  {
    auto c = pool_->acquire();
    Storage db(*c);
    // The second profile is made straight in the store. Its device's key hash is
    // sha256Hex("other-key"), so the bearer "other-key" finds that device.
    inTransaction(*c, true, [&] {
      db.insertProfile("other", "other@example.com", "", "", kStart);
      db.insertDevice("d-other", "other", "x", sha256Hex("other-key"), kStart);
      db.allowEmail("other@example.com", kStart);  // a profile with an address is one the server admits
    });
  }
  okPost("/sync", {{"notes", {textNote("n1", 1, "mine")}}});
  okPost("/sync", {{"notes", {textNote("n1", 2, "mine, edited")}}});
  std::string vid = okPost("/versions", {{"id", "n1"}})["versions"][0]["id"];
  // Another profile names the same note and version, and gets nothing of them.
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}}, "other-key")["versions"], json::array());
  Reply foreign = post("/versions/get", {{"id", vid}, {"noteId", "n1"}}, "other-key");
  EXPECT_EQ(foreign.status, 404);
  EXPECT_EQ(error(foreign), msg::versionNotFound);
  // This save goes into the other profile's history, not the master's. That is why its count below
  // is 1.
  okPost("/versions/save", {{"noteId", "n1"}, {"text", "theirs"}}, "other-key");
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}})["versions"].size(), 1u) << "their save is not in my history";
  // The body carries the fields of all three endpoints. With no key, each one answers 401 before
  // looking at the body.
  for (const char *path : {"/versions", "/versions/get", "/versions/save"})
    EXPECT_EQ(post(path, {{"id", vid}, {"noteId", "n1"}, {"text", "x"}}, "").status, 401) << path;

  json bag{{"v", 1}, {"salt", "c2FsdA=="}, {"iter", 1000}, {"wrapped", "x:y"}, {"check", "z"}};
  // Once the key bag is set, the listing stays empty even though readable versions are still
  // stored.
  okPost("/e2e/enable", {{"keybag", bag}});
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}})["versions"], json::array()) << "no readable history is offered";
  Reply save = post("/versions/save", {{"noteId", "n1"}, {"text", "plain"}});
  EXPECT_EQ(save.status, 409) << "an encrypted profile's text never arrives readable";
  // The purge removes the readable notes and the master's readable versions with them. The other
  // profile's version stays.
  okPost("/e2e/purge", json::object());
  auto c = pool_->acquire();
  // The master key's profile has the id "main".
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM versions WHERE profile_id = 'main'")[0].num(0), 0)
      << "the readable history goes with the readable notes";
  EXPECT_EQ(c->query("SELECT COUNT(*) FROM versions WHERE profile_id = 'other'")[0].num(0), 1);
}

namespace {

// A profile with an address on the allow list and one device, made in the
// store as sign-in would make it; the device's key is returned.
std::string addProfile(Pool &pool, const std::string &id, const std::string &email, int64_t now) {
  auto c = pool.acquire();
  Storage db(*c);
  // The key is derived from the id, so callers can rebuild it. Only its SHA-256 hex is stored, as
  // the device's key hash.
  std::string key = "key-of-" + id;
  inTransaction(*c, true, [&] {
    db.insertProfile(id, email, "", "", now);
    db.insertDevice("d-" + id, id, "device", sha256Hex(key), now);
    db.allowEmail(email, now);
  });
  return key;
}

}  // namespace

TEST_F(ServiceCalls, ShareLinksShowASnapshotUntilTheyExpireOrAreTurnedOff) {
  constexpr int64_t kDay = 24 * 3600 * 1000ll;
  std::string other = addProfile(*pool_, "other", "other@example.com", kStart);
  // The text refers to pic_one1 twice and to pic-two2 once. It also has "(tv:short)" and
  // "(tv:bad!id)", which are not asked for as pictures.
  const std::string text = "![a](tv:pic_one1) ![b](tv:pic-two2) ![a](tv:pic_one1) (tv:short) (tv:bad!id)";
  json made = okPost("/share/create", {{"noteId", "n1"}, {"title", "T"}, {"text", text}, {"ttlDays", 1}});
  std::string token = made["token"];
  // 22 base64url characters carry 132 bits, which covers 128.
  EXPECT_GE(token.size(), 22u) << "at least 128 random bits";
  // ttlDays 1 gives an expiry of kStart + 86400000.
  EXPECT_EQ(made["expires"], kStart + kDay);
  // Each picture is asked for once, in the order the text first shows it.
  EXPECT_EQ(made["needFiles"], (json{"pic_one1", "pic-two2"})) << "distinct pictures the text shows";

  struct Case {
    const char *name;
    std::string path;
    json body;
    std::string key;
    int status;
    const char *message;
  };
  const std::string png = "iVBORw0KGgo=";
  const Case cases[] = {
      {"a script type", "/share/file", {{"token", token}, {"id", "pic_one1"}, {"mime", "image/svg+xml"}, {"data", png}},
       kMaster, 415, msg::onlyImages},
      {"not a picture", "/share/file", {{"token", token}, {"id", "pic_one1"}, {"mime", "text/html"}, {"data", png}},
       kMaster, 415, msg::onlyImages},
      {"a picture the text does not show", "/share/file",
       {{"token", token}, {"id", "elsewhere"}, {"mime", "image/png"}, {"data", png}}, kMaster, 400, msg::badFile},
      {"not base64", "/share/file", {{"token", token}, {"id", "pic_one1"}, {"mime", "image/png"}, {"data", "<b>"}},
       kMaster, 400, msg::badFile},
      {"another profile's link", "/share/file",
       {{"token", token}, {"id", "pic_one1"}, {"mime", "image/png"}, {"data", png}}, other, 404, msg::linkOff},
      {"create without a note", "/share/create", {{"text", "x"}}, kMaster, 400, msg::noNote},
      {"create without text", "/share/create", {{"noteId", "n2"}}, kMaster, 400, msg::badRequest},
      {"a duration of no days", "/share/create", {{"noteId", "n2"}, {"text", "x"}, {"ttlDays", 0}}, kMaster, 400,
       msg::badRequest},
      {"get without a token", "/share/get", json::object(), "", 400, msg::linkInvalid},
      {"get an unknown token", "/share/get", {{"token", "made-up"}}, "", 404, msg::linkOff},
  };
  for (const Case &c : cases) {
    Reply r = post(c.path, c.body, c.key);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(error(r), c.message) << c.name;
  }
  // The type is lowercased, as with files. Only pic_one1 is sent, so "images" below holds that one
  // alone.
  okPost("/share/file", {{"token", token}, {"id", "pic_one1"}, {"mime", "Image/PNG"}, {"data", png}});
  json seen = okPost("/share/get", {{"token", token}}, "");
  EXPECT_EQ(seen, (json{{"title", "T"},
                        {"created", kStart},
                        {"text", text},
                        {"images", {{"pic_one1", {{"mime", "image/png"}, {"data", png}}}}}}));

  // Renewing the snapshot keeps the link and replaces what it shows.
  now_ += 1000;
  // A null ttlDays makes a link that never expires. The token stays the same, and the text has no
  // pictures, so no "needFiles" is returned.
  json again = okPost("/share/create", {{"noteId", "n1"}, {"title", "T2"}, {"text", "new"}, {"ttlDays", nullptr}});
  EXPECT_EQ(again["token"], token);
  EXPECT_EQ(again["expires"], nullptr);
  EXPECT_FALSE(again.contains("needFiles"));
  seen = okPost("/share/get", {{"token", token}}, "");
  EXPECT_EQ(seen["text"], "new");
  EXPECT_EQ(seen["images"], json::object()) << "the pictures of the old snapshot go with it";

  // A one-day link, read by the service's clock at the edge of its life.
  std::string daily = okPost("/share/create", {{"noteId", "n3"}, {"text", "x"}, {"ttlDays", 1}})["token"];
  now_ += kDay - 1;
  EXPECT_EQ(post("/share/get", {{"token", daily}}, "").status, 200);
  now_ += 1;
  Reply expired = post("/share/get", {{"token", daily}}, "");
  EXPECT_EQ(expired.status, 410);
  EXPECT_EQ(error(expired), msg::linkExpired);
  // Making a link for the same note again after it expired hands out a new token.
  std::string renewed = okPost("/share/create", {{"noteId", "n3"}, {"text", "x"}, {"ttlDays", 7}})["token"];
  EXPECT_NE(renewed, daily) << "an expired link is not brought back";

  // Revoke works within the caller's profile. The other profile's revoke of "n1" leaves the
  // master's link working.
  okPost("/share/revoke", {{"noteId", "n1"}}, other);  // their note of that id, not mine
  EXPECT_EQ(post("/share/get", {{"token", token}}, "").status, 200);
  okPost("/share/revoke", {{"noteId", "n1"}});
  Reply off = post("/share/get", {{"token", token}}, "");
  EXPECT_EQ(off.status, 404);
  EXPECT_EQ(error(off), msg::linkOff);
}

TEST_F(ServiceCalls, AdministrationIsForAdministratorsAndTheAllowListEndsAccessAtOnce) {
  cfg_.adminEmails = {"boss@example.com"};
  cfg_.allowedEmails = {"ann@example.com"};
  std::string boss = addProfile(*pool_, "boss", "boss@example.com", kStart);
  std::string ann = addProfile(*pool_, "ann", "ann@example.com", kStart);
  // These are all seven administration endpoints. Each one is tried with a plain profile's key and
  // with the master key, and both must get 403.
  for (auto [method, path] : {std::pair{"GET", "/admin/state"}, {"POST", "/admin/allow"}, {"POST", "/admin/unallow"},
                              {"POST", "/admin/open"}, {"POST", "/admin/role"}, {"GET", "/admin/limits"},
                              {"POST", "/admin/limits"}}) {
    for (const std::string &key : {ann, std::string(kMaster)}) {
      // The body holds the fields of every endpoint at once, so the refusal cannot come from a
      // missing field.
      Reply r = call(method, path, R"({"email":"x@example.com","open":true,"id":"ann","admin":true,"limits":null})",
                     key);
      EXPECT_EQ(r.status, 403) << path;
      EXPECT_EQ(error(r), msg::adminOnly) << path;
    }
  }
  // The listings reflect the configuration as first read: boss as the administrator, ann allowed
  // with added = kStart, and open sign-up off.
  json state = json::parse(call("GET", "/admin/state", "", boss).body);
  EXPECT_EQ(state["admins"], (json{"boss@example.com"}));
  EXPECT_EQ(state["allowed"], (json{{{"email", "ann@example.com"}, {"added", kStart}}}));
  EXPECT_EQ(state["open"], false);
  EXPECT_EQ(okPost("/sync", json::object(), ann).contains("now"), true);

  json after = okPost("/admin/unallow", {{"email", " ANN@example.com "}}, boss);
  EXPECT_EQ(after["allowed"], json::array()) << "the answer is the new state";
  Reply refused = post("/sync", json::object(), ann);
  // Removing the address shuts ann's existing device out at once, with the same bad-key answer as
  // an unknown key.
  EXPECT_EQ(refused.status, 401) << "the next call of the removed address's device";
  EXPECT_EQ(error(refused), msg::badKey);
  okPost("/admin/open", {{"open", true}}, boss);
  EXPECT_EQ(post("/sync", json::object(), ann).status, 200) << "open sign-up lets every profile in";
  okPost("/admin/open", {{"open", false}}, boss);
  EXPECT_EQ(post("/sync", json::object(), ann).status, 401);

  // A restart reads the configuration again; a removed address stays removed.
  service_.reset();
  EXPECT_EQ(post("/sync", json::object(), ann).status, 401);
  okPost("/admin/allow", {{"email", "ann@example.com"}}, boss);
  EXPECT_EQ(post("/sync", json::object(), ann).status, 200);

  struct Case {
    const char *name, *path;
    json body;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {"no address", "/admin/allow", {{"email", "  "}}, 400, msg::noEmail},
      {"not an address", "/admin/allow", {{"email", "ann at example"}}, 400, msg::badEmail},
      {"two addresses", "/admin/allow", {{"email", "a@x.com,b@x.com"}}, 400, msg::badEmail},
      {"open without a switch", "/admin/open", {{"open", "yes"}}, 400, msg::badRequest},
      {"the main administrator", "/admin/role", {{"id", "boss"}, {"admin", false}}, 403, msg::mainAdmin},
      {"an unknown profile", "/admin/role", {{"id", "nobody"}, {"admin", true}}, 404, msg::profileNotFound},
      {"the master key's profile", "/admin/role", {{"id", "main"}, {"admin", true}}, 404, msg::profileNotFound},
      {"a negative limit", "/admin/limits", {{"limits", {{"images", -1}}}}, 400, msg::badRequest},
      {"a fractional limit", "/admin/limits", {{"limits", {{"images", 1.5}}}}, 400, msg::badRequest},
  };
  for (const Case &c : cases) {
    Reply r = post(c.path, c.body, boss);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
    EXPECT_EQ(error(r), c.message) << c.name;
  }
}

TEST_F(ServiceCalls, TheLastAdministratorStays) {
  cfg_.adminEmails = {"boss@example.com"};
  std::string boss = addProfile(*pool_, "boss", "boss@example.com", kStart);
  std::string ann = addProfile(*pool_, "ann", "ann@example.com", kStart);
  // The answer is the new state, listing boss from the configuration and ann, who was made an
  // administrator here.
  json state = okPost("/admin/role", {{"id", "ann"}, {"admin", true}}, boss);
  EXPECT_EQ(state["admins"], (json{"boss@example.com", "ann@example.com"}));
  EXPECT_EQ(call("GET", "/admin/state", "", ann).status, 200) << "made an administrator here";
  // The server starts again without the main administrator in its settings:
  // the one made here is the last.
  cfg_.adminEmails.clear();
  service_.reset();
  // Removing the last administrator is refused with 409, and the role stays.
  Reply r = post("/admin/role", {{"id", "ann"}, {"admin", false}}, ann);
  EXPECT_EQ(r.status, 409) << r.body;
  EXPECT_EQ(error(r), msg::lastAdmin);
  EXPECT_EQ(call("GET", "/admin/state", "", ann).status, 200) << "still an administrator";
  // boss is made an administrator by a stored role this time, so ann is no longer the last and can
  // step down.
  okPost("/admin/role", {{"id", "boss"}, {"admin", true}}, ann);
  json after = okPost("/admin/role", {{"id", "ann"}, {"admin", false}}, ann);
  EXPECT_EQ(after["admins"], (json{"boss@example.com"}));
  EXPECT_EQ(after["allowed"][0]["email"], "ann@example.com") << "no longer an administrator, still welcome";
  EXPECT_EQ(post("/sync", json::object(), ann).status, 200);
}

TEST_F(ServiceCalls, LimitsSetHereTakeOverFromTheConfiguration) {
  cfg_.adminEmails = {"boss@example.com"};
  // The image limit is 10 bytes from the configuration, so the 12-byte file below is refused.
  cfg_.limits.imagesBytes = 10;
  std::string boss = addProfile(*pool_, "boss", "boss@example.com", kStart);
  EXPECT_EQ(post("/files/put", {{"id", "a"}, {"mime", "image/png"}, {"data", "AAAAAAAAAAAA"}}).status, 413);
  // These stored limits replace the configured ones. Judging by the usage numbers below, a stored
  // 1 for images means 1 << 20 = 1048576 bytes.
  json set = okPost("/admin/limits", {{"limits", {{"notes", 0}, {"images", 1}, {"files", 0}, {"audio", 0},
                                                  {"count", 2}}}},
                    boss);
  EXPECT_EQ(set["limits"], (json{{"notes", 0}, {"images", 1}, {"files", 0}, {"audio", 0}, {"count", 2}}));
  okPost("/files/put", {{"id", "a"}, {"mime", "image/png"}, {"data", "AAAAAAAAAAAA"}});
  json usage = json::parse(call("GET", "/usage", "").body);
  // 1 << 20 is the stored 1, reported in bytes.
  EXPECT_EQ(usage["limits"]["images"], 1 << 20);
  EXPECT_EQ(usage["used"]["images"], 12);
  // The master key sees its usage but not the database size. An administrator's usage includes it.
  EXPECT_FALSE(usage.contains("database")) << "the master key administers nothing";
  EXPECT_TRUE(json::parse(call("GET", "/usage", "", boss).body)["database"]["size"].get<int64_t>() > 0);

  okPost("/sync", {{"notes", {note("n1", 1), note("n2", 1)}}});
  // With a count of 2, the third note still gets a 200, and the answer says the quota was hit.
  json full = okPost("/sync", {{"notes", {note("n3", 1)}}});
  EXPECT_EQ(full["quota"], true) << "a third note over a count of two";
  // n1 already exists, so this changes it and adds no note. The count stays 2.
  json edit = okPost("/sync", {{"notes", {note("n1", 2)}}});
  EXPECT_EQ(edit["quota"], false) << "changing a note adds none";
  EXPECT_EQ(json::parse(call("GET", "/usage", "").body)["used"]["count"], 2);

  json back = okPost("/admin/limits", {{"limits", nullptr}}, boss);
  // With the stored limits cleared, the configured 10 bytes are reported as 1, rounded up to
  // megabytes. The count reads 0.
  EXPECT_EQ(back["limits"]["images"], 1) << "the configured 10 bytes read as one megabyte, never as none";
  EXPECT_EQ(back["limits"]["count"], 0);
  // The check still uses the configured 10 bytes: 12 already stored plus 4 more makes 16, so the
  // reply is 413.
  Reply r = post("/files/put", {{"id", "b"}, {"mime", "image/png"}, {"data", "AAAA"}});
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(error(r), msg::noSpaceImages);
}

TEST_F(ServiceCalls, WithoutHistorySyncKeepsNoTextsButASaveOnPurposeStays) {
  // With keepVersions off, a sync that replaces a text keeps nothing.
  cfg_.keepVersions = false;
  okPost("/sync", {{"notes", {note("n1", 1)}}});
  okPost("/sync", {{"notes", {{{"id", "n1"}, {"updated", 2}, {"text", "changed"}}}}});
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}})["versions"], json::array());
  // An explicit save is still stored, even though the text is the present one.
  okPost("/versions/save", {{"noteId", "n1"}, {"text", "changed"}});
  EXPECT_EQ(okPost("/versions", {{"id", "n1"}})["versions"].size(), 1u);
}
