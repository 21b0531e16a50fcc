#include "service.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "crypto.h"

namespace quelvo {

namespace {

constexpr const char *kEncMime = "application/x-quelvo-enc";
constexpr const char *kMainProfile = "main";
constexpr size_t kMaxIdLen = 256;
constexpr size_t kMaxRecords = 200000;

std::string jstr(const std::string &s) { return json(s).dump(); }

// Ids are compared byte for byte. PostgreSQL cuts text at NUL, so "a\0b" and
// "a\0c" would become one record there; control characters are refused.
bool validRecordId(const std::string &id) {
  if (id.empty() || id.size() > kMaxIdLen) return false;
  return std::none_of(id.begin(), id.end(), [](char ch) {
    auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7f;
  });
}

std::string okBody() { return "{\"ok\":true}"; }

Reply ok(std::string body = okBody()) { return Reply{200, std::move(body)}; }

std::string deviceName(const json &b) {
  std::string name = optString(b, "name", 4096).value_or("");
  size_t s = name.find_first_not_of(" \t\r\n");
  size_t e = name.find_last_not_of(" \t\r\n");
  name = s == std::string::npos ? "" : name.substr(s, e - s + 1);
  for (auto &c : name)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  name = cutUtf8(name, 120);
  return name.empty() ? "Пристрій" : name;
}

bool validFileId(const std::string &id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool validMime(const std::string &m) {
  size_t slash = m.find('/');
  if (m.size() > 100 || slash == std::string::npos || slash == 0 || slash + 1 == m.size()) return false;
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    bool okc = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' ||
               (c == '/' && i == slash);
    if (!okc) return false;
  }
  return true;
}

// Types a notes app stores and shows. Types a browser would run as active
// content from a blob address (HTML, SVG, scripts) are refused.
bool mimeAccepted(const std::string &m) {
  if (m == kEncMime) return true;
  if (m == "image/svg+xml") return false;
  static const char *prefixes[] = {"image/", "audio/", "video/"};
  for (auto *p : prefixes)
    if (m.rfind(p, 0) == 0) return true;
  static const std::set<std::string> exact = {
      "application/pdf", "application/zip", "application/json", "application/octet-stream", "application/msword",
      "application/rtf", "application/epub+zip", "application/vnd.ms-excel", "application/vnd.ms-powerpoint",
      "text/plain", "text/markdown", "text/csv", "text/calendar", "application/gzip", "application/x-7z-compressed",
      "application/x-tar"};
  if (exact.count(m)) return true;
  return m.rfind("application/vnd.openxmlformats-officedocument.", 0) == 0 ||
         m.rfind("application/vnd.oasis.opendocument.", 0) == 0;
}

std::string fileKind(const std::string &mime) {
  if (mime == kEncMime) return "enc";
  if (mime.rfind("image/", 0) == 0) return "image";
  if (mime.rfind("audio/", 0) == 0) return "audio";
  return "file";
}

struct InNote {
  std::string id;
  int64_t updated = 0;
  std::string data;
  bool entry = false;
  std::string eid;
  std::vector<std::string> supersedes;
  std::optional<int64_t> remind;
};

struct InCollection {
  std::string id;
  int64_t updated = 0;
  bool enc = false;
  std::string data;
};

struct InTombstone {
  std::string id;
  std::string kind;
  int64_t at = 0;
};

}  // namespace

Service::Service(Config cfg, Pool &pool) : cfg_(std::move(cfg)), pool_(pool), googleKeys_(cfg_.googleKeys) {
  auto c = pool_.acquire();
  if (!cfg_.syncToken.empty()) {
    inTransaction(*c, true, [&] {
      c->exec("INSERT INTO profiles (id, created) VALUES (?, ?) ON CONFLICT (id) DO NOTHING",
              {std::string(kMainProfile), nowMs()});
    });
  }
}

int64_t Service::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t Service::bodyLimit(const std::string &path) const {
  if (path == "/sync" || path == "/files/put") return cfg_.limits.bodyBytes;
  if (path == "/profile/sync") return cfg_.limits.prefsBytes * 2 + 65536;
  return 256 * 1024;
}

bool Service::known(const std::string &method, const std::string &path) {
  static const std::set<std::string> gets = {"/version", "/auth/config", "/me", "/devices", "/e2e/keybag"};
  static const std::set<std::string> posts = {
      "/auth/google", "/auth/device/start", "/auth/device/poll", "/auth/device/approve", "/devices/revoke",
      "/profile/delete", "/pair/create", "/pair/claim", "/sync", "/files/put", "/files/get", "/profile/sync",
      "/e2e/enable", "/e2e/purge"};
  return method == "GET" ? gets.count(path) > 0 : method == "POST" ? posts.count(path) > 0 : false;
}

bool Service::needsBearer(const std::string &method, const std::string &path) {
  if (!known(method, path)) return false;
  static const std::set<std::string> open = {"/version", "/auth/config", "/auth/google", "/auth/device/start",
                                             "/auth/device/poll", "/auth/device/approve", "/pair/claim"};
  return open.count(path) == 0;
}

std::shared_mutex &Service::profileMutex(const std::string &profileId) {
  return profileLocks_[std::hash<std::string>{}(profileId) % profileLocks_.size()];
}

std::mutex &Service::guessMutex(const std::string &key) {
  return guessLocks_[std::hash<std::string>{}(key) % guessLocks_.size()];
}

std::optional<Reply> Service::admit(const RequestInfo &head, int64_t declared, std::optional<Caller> &caller) {
  try {
    if (!known(head.method, head.path)) throw ApiError{404, msg::badRequest};
    if (declared > bodyLimit(head.path)) throw ApiError{413, msg::badRequest};
    if (!needsBearer(head.method, head.path)) return std::nullopt;
    auto lease = pool_.acquire();
    try {
      caller = authenticate(*lease, head);
    } catch (DbError &) {
      lease.discard();
      throw;
    }
    return std::nullopt;
  } catch (ApiError &e) {
    return Reply{e.status, json{{"error", e.message}}.dump()};
  } catch (std::exception &e) {
    std::cerr << "error on " << head.path << ": " << e.what() << "\n";
    return Reply{500, json{{"error", msg::serverError}}.dump()};
  }
}

Reply Service::handle(const RequestInfo &req, const std::optional<Caller> &caller) {
  try {
    if (!known(req.method, req.path)) throw ApiError{404, msg::badRequest};
    if (static_cast<int64_t>(req.body.size()) > bodyLimit(req.path)) throw ApiError{413, msg::badRequest};
    auto lease = pool_.acquire();
    try {
      // The key is checked before the body is parsed: a stranger's body costs
      // no more than reading it.
      std::optional<Caller> who = caller;
      if (!who && needsBearer(req.method, req.path)) who = authenticate(*lease, req);
      bool surrogates = false;
      json body = req.method == "GET" ? json::object() : parseBody(req.body, req.path == "/sync" ? &surrogates : nullptr);
      return route(*lease, req, body, who, surrogates);
    } catch (DbError &) {
      lease.discard();  // a connection in an unknown state is not reused
      throw;
    }
  } catch (ApiError &e) {
    return Reply{e.status, json{{"error", e.message}}.dump()};
  } catch (std::exception &e) {
    std::cerr << "error on " << req.path << ": " << e.what() << "\n";
    return Reply{500, json{{"error", msg::serverError}}.dump()};
  }
}

// ---- rate limits -----------------------------------------------------------

bool Service::overLimit(Conn &c, const std::string &key) {
  auto rows = c.query("SELECT since, count FROM attempts WHERE key = ?", {key});
  if (rows.empty()) return false;
  int64_t windowStart = nowMs() - cfg_.limits.attemptWindowSec * 1000;
  return rows[0].num(0) > windowStart && rows[0].num(1) >= cfg_.limits.failedAttempts;
}

void Service::recordFailure(Conn &c, const std::string &key) {
  int64_t now = nowMs();
  int64_t windowStart = now - cfg_.limits.attemptWindowSec * 1000;
  inTransaction(c, true, [&] {
    c.exec(
        "INSERT INTO attempts (key, since, count) VALUES (?, ?, 1) ON CONFLICT (key) DO UPDATE SET "
        "count = CASE WHEN attempts.since <= ? THEN 1 ELSE attempts.count + 1 END, "
        "since = CASE WHEN attempts.since <= ? THEN ? ELSE attempts.since END",
        {key, now, windowStart, windowStart, now});
    c.exec("DELETE FROM attempts WHERE since <= ?", {windowStart});
  });
}

// ---- authentication --------------------------------------------------------

Service::Caller Service::authenticate(Conn &c, const RequestInfo &req) {
  const std::string &h = req.authorization;
  std::string token;
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) token = h.substr(7);
  while (!token.empty() && token.back() == ' ') token.pop_back();
  bool configured = !cfg_.syncToken.empty() || !cfg_.googleClientId.empty();
  if (token.empty() || token.size() > 512) {
    if (!configured) throw ApiError{503, msg::notConfigured};
    throw ApiError{401, msg::badKey};
  }
  std::string hash = sha256Hex(token);
  auto rows = c.query("SELECT id, profile_id, token_hash, last_seen FROM devices WHERE token_hash = ?", {hash});
  if (!rows.empty() && constantTimeEqual(rows[0].str(2), hash)) {
    Caller who{rows[0].str(1), rows[0].str(0), false};
    int64_t now = nowMs();
    if (now - rows[0].num(3) > 60000) {
      inTransaction(c, true, [&] { c.exec("UPDATE devices SET last_seen = ? WHERE id = ?", {now, who.deviceId}); });
    }
    return who;
  }
  std::string key = "key:" + req.client;
  // The master key is chosen by a person and may be weak: once an address has
  // failed too often it is not even compared.
  std::lock_guard guard(guessMutex(key));
  if (overLimit(c, key)) throw ApiError{429, msg::tooManyFailures};
  if (!cfg_.syncToken.empty() && constantTimeEqual(hash, sha256Hex(cfg_.syncToken))) {
    return Caller{kMainProfile, "", true};
  }
  recordFailure(c, key);
  if (!configured) throw ApiError{503, msg::notConfigured};
  throw ApiError{401, msg::badKey};
}

std::string Service::createDevice(Conn &c, const std::string &profileId, const std::string &name) {
  auto n = c.query("SELECT COUNT(*) FROM devices WHERE profile_id = ?", {profileId});
  if (!n.empty() && n[0].num(0) >= cfg_.limits.devices) throw ApiError{403, msg::tooManyDevices};
  std::string token = randomToken(32);
  int64_t now = nowMs();
  c.exec("INSERT INTO devices (id, profile_id, name, token_hash, created, last_seen) VALUES (?, ?, ?, ?, ?, ?)",
         {randomToken(12), profileId, name, sha256Hex(token), now, now});
  return token;
}

bool Service::isAdmin(const std::string &email, bool flag) const {
  if (email.empty()) return false;
  return flag || std::find(cfg_.adminEmails.begin(), cfg_.adminEmails.end(), email) != cfg_.adminEmails.end();
}

bool Service::mayEnter(Conn &c, const std::string &email) {
  if (cfg_.openSignUp) return true;
  if (std::find(cfg_.adminEmails.begin(), cfg_.adminEmails.end(), email) != cfg_.adminEmails.end()) return true;
  if (std::find(cfg_.allowedEmails.begin(), cfg_.allowedEmails.end(), email) != cfg_.allowedEmails.end())
    return true;
  if (!c.query("SELECT 1 FROM allowed_emails WHERE email = ?", {email}).empty()) return true;
  auto open = c.query("SELECT value FROM server_state WHERE key = 'open'");
  if (!open.empty() && open[0].str(0) == "1") return true;
  // Someone who already has a profile (an administrator may have added them
  // and later changed the list) keeps access only through the rules above.
  return false;
}

std::string Service::userJson(Conn &c, const std::string &profileId) {
  auto rows = c.query("SELECT id, email, gname, gphoto, admin FROM profiles WHERE id = ?", {profileId});
  if (rows.empty()) throw ApiError{404, msg::profileNotFound};
  const Row &r = rows[0];
  json u{{"id", r.str(0)},
         {"email", r.str(1)},
         {"gname", r.str(2)},
         {"gphoto", r.str(3)},
         {"admin", isAdmin(r.str(1), r.num(4) != 0)}};
  return u.dump();
}

std::string Service::prefsJson(Conn &c, const std::string &profileId) {
  auto rows = c.query("SELECT key, t, v FROM prefs WHERE profile_id = ? ORDER BY key", {profileId});
  std::string out = "{";
  bool first = true;
  for (auto &r : rows) {
    if (!first) out += ",";
    first = false;
    out += jstr(r.str(0)) + ":{\"v\":" + r.str(2) + ",\"t\":" + std::to_string(r.num(1)) + "}";
  }
  return out + "}";
}

GoogleIdentity Service::checkGoogle(Conn &c, const RequestInfo &req, const std::string &idToken) {
  if (cfg_.googleClientId.empty()) {
    if (cfg_.syncToken.empty()) throw ApiError{503, msg::notConfigured};
    throw ApiError{400, msg::badRequest};
  }
  std::string key = "signin:" + req.client;
  if (overLimit(c, key)) throw ApiError{429, msg::tooManyFailures};
  auto id = verifyGoogleIdToken(idToken, cfg_.googleClientId, googleKeys_, nowMs() / 1000);
  if (!id) {
    recordFailure(c, key);
    throw ApiError{403, msg::badKey};
  }
  if (!mayEnter(c, id->email)) throw ApiError{403, msg::noAccess};
  return *id;
}

std::string Service::profileForIdentity(Conn &c, const GoogleIdentity &id) {
  auto rows = c.query("SELECT id FROM profiles WHERE email = ?", {id.email});
  std::string gname = cutUtf8(id.name, 200), gphoto = id.picture.size() > 2000 ? "" : id.picture;
  if (!rows.empty()) {
    c.exec("UPDATE profiles SET gname = ?, gphoto = ? WHERE id = ?", {gname, gphoto, rows[0].str(0)});
    return rows[0].str(0);
  }
  std::string pid = "p" + sha256Hex(randomBytes(16)).substr(0, 24);
  c.exec("INSERT INTO profiles (id, email, gname, gphoto, created) VALUES (?, ?, ?, ?, ?)",
         {pid, id.email, gname, gphoto, nowMs()});
  return pid;
}

// What stops `extraNotes` more bytes of notes or `extraFiles` more bytes of
// files from being stored, or the empty string.
std::string Service::quotaProblem(Conn &c, const std::string &profileId, int64_t extraNotes, int64_t extraFiles) {
  const Limits &L = cfg_.limits;
  int64_t extra = extraNotes + extraFiles;
  if (extra <= 0) return "";
  int64_t free = c.freeDiskBytes();
  if (free >= 0 && free - extra < L.minFreeBytes) return msg::diskFull;
  auto sum = [&](const char *table) {
    auto r = c.query(std::string("SELECT COALESCE(SUM(size), 0) FROM ") + table + " WHERE profile_id = ?", {profileId});
    return r.empty() ? 0 : r[0].num(0);
  };
  int64_t notes = sum("notes") + sum("entries") + sum("collections");
  if (extraNotes > 0 && notes + extraNotes > L.notesBytes) return "Закінчилося місце для нотаток";
  if (L.profileBytes > 0 && notes + sum("files") + extra > L.profileBytes) return msg::profileLimit;
  if (L.serverBytes > 0) {
    int64_t all = 0;
    for (const char *t : {"notes", "entries", "collections", "files"}) {
      auto r = c.query(std::string("SELECT COALESCE(SUM(size), 0) FROM ") + t);
      all += r.empty() ? 0 : r[0].num(0);
    }
    if (all + extra > L.serverBytes) return msg::serverLimit;
  }
  return "";
}

// ---- routing ---------------------------------------------------------------

Reply Service::route(Conn &c, const RequestInfo &req, const json &b, const std::optional<Caller> &caller,
                     bool surrogates) {
  const std::string &p = req.path;
  if (req.method == "GET") {
    if (p == "/version") return ok(json{{"version", QUELVO_VERSION}}.dump());
    if (p == "/auth/config")
      return ok(json{{"enabled", !cfg_.googleClientId.empty()},
                     {"googleClientId", cfg_.googleClientId},
                     {"e2eDefault", cfg_.e2eDefault}}
                    .dump());
  }

  // Endpoints without a device token.
  if (req.method == "POST" && p == "/pair/claim") {
    std::string code = normalizeCode(optString(b, "code", 200).value_or(""));
    if (code.empty()) throw ApiError{400, msg::codeInvalid};
    std::string key = "code:" + req.client;
    std::lock_guard guard(guessMutex(key));
    if (overLimit(c, key)) throw ApiError{429, msg::tooManyFailures};
    std::string name = deviceName(b);
    int64_t now = nowMs();
    // Taking the code and making the device happen in one transaction, so a
    // code works exactly once even when two devices claim it at the same time.
    auto token = inTransaction(c, true, [&]() -> std::optional<std::string> {
      auto rows = c.query("DELETE FROM pair_codes WHERE code_hash = ? RETURNING profile_id, expires", {sha256Hex(code)});
      if (rows.empty() || rows[0].num(1) < now) return std::nullopt;
      return createDevice(c, rows[0].str(0), name);
    });
    if (!token) {
      recordFailure(c, key);
      throw ApiError{400, msg::codeInvalid};
    }
    return ok(json{{"token", *token}}.dump());
  }
  if (req.method == "POST" && p == "/auth/google") {
    auto idToken = optString(b, "idToken", 16384);
    if (!idToken || idToken->empty()) throw ApiError{400, msg::badRequest};
    GoogleIdentity id = checkGoogle(c, req, *idToken);
    std::string name = deviceName(b);
    return inTransaction(c, true, [&] {
      std::string pid = profileForIdentity(c, id);
      std::string token = createDevice(c, pid, name);
      return ok("{\"token\":" + jstr(token) + ",\"user\":" + userJson(c, pid) + ",\"prefs\":" + prefsJson(c, pid) +
                "}");
    });
  }
  if (req.method == "POST" && p == "/auth/device/start") {
    if (cfg_.googleClientId.empty() && cfg_.syncToken.empty()) throw ApiError{503, msg::notConfigured};
    std::string name = deviceName(b);
    int64_t now = nowMs();
    return inTransaction(c, true, [&] {
      c.exec("DELETE FROM sign_ins WHERE expires < ?", {now});
      auto n = c.query("SELECT COUNT(*) FROM sign_ins WHERE client = ?", {req.client});
      if (!n.empty() && n[0].num(0) >= cfg_.limits.pendingSignIns) throw ApiError{429, msg::tooManySignIns};
      std::string deviceCode = randomToken(32), userCode = randomCode();
      int64_t expires = now + cfg_.limits.signInTtlSec * 1000;
      if (!c.query("SELECT 1 FROM sign_ins WHERE user_hash = ?", {sha256Hex(normalizeCode(userCode))}).empty())
        throw ApiError{500, msg::signInCodeFailed};
      c.exec("INSERT INTO sign_ins (device_hash, user_hash, name, client, created, expires) VALUES (?, ?, ?, ?, ?, ?)",
             {sha256Hex(deviceCode), sha256Hex(normalizeCode(userCode)), name, req.client, now, expires});
      return ok(json{{"deviceCode", deviceCode}, {"userCode", userCode}, {"expires", expires}}.dump());
    });
  }
  if (req.method == "POST" && p == "/auth/device/poll") {
    auto code = optString(b, "deviceCode", 200);
    if (!code || code->empty()) throw ApiError{400, msg::badRequest};
    std::string key = "signin:" + req.client;
    if (overLimit(c, key)) throw ApiError{429, msg::tooManyFailures};
    int64_t now = nowMs();
    std::string hash = sha256Hex(*code);
    auto result = inTransaction(c, true, [&]() -> std::optional<std::string> {
      auto rows = c.query(std::string("SELECT expires, profile_id, name FROM sign_ins WHERE device_hash = ?") +
                              c.forUpdate(),
                          {hash});
      if (rows.empty()) return std::nullopt;
      if (rows[0].num(0) < now) {
        c.exec("DELETE FROM sign_ins WHERE device_hash = ?", {hash});
        return std::string();
      }
      if (rows[0].isNull(1)) return std::string("{\"status\":\"pending\"}");
      c.exec("DELETE FROM sign_ins WHERE device_hash = ?", {hash});
      std::string token = createDevice(c, rows[0].str(1), rows[0].str(2));
      return json{{"status", "approved"}, {"token", token}}.dump();
    });
    if (!result) recordFailure(c, key);
    if (!result || result->empty()) throw ApiError{410, msg::signInExpired};
    return ok(*result);
  }
  if (req.method == "POST" && p == "/auth/device/approve") {
    auto userCode = optString(b, "userCode", 200);
    auto idToken = optString(b, "idToken", 16384);
    if (!userCode || userCode->empty() || !idToken || idToken->empty()) throw ApiError{400, msg::badRequest};
    GoogleIdentity id = checkGoogle(c, req, *idToken);
    int64_t now = nowMs();
    bool done = inTransaction(c, true, [&] {
      std::string pid = profileForIdentity(c, id);
      c.exec("UPDATE sign_ins SET profile_id = ? WHERE user_hash = ? AND expires >= ? AND profile_id IS NULL",
             {pid, sha256Hex(normalizeCode(*userCode)), now});
      if (c.changes() == 0) throw ApiError{400, msg::signInCodeInvalid};
      return true;
    });
    (void)done;
    return ok();
  }

  // Everything below acts for the profile of the device token.
  if (!known(req.method, p) || !caller) throw ApiError{404, msg::badRequest};
  const Caller &who = *caller;
  const std::string &pid = who.profileId;

  if (req.method == "GET" && p == "/me") {
    auto rows = c.query("SELECT email FROM profiles WHERE id = ?", {pid});
    if (rows.empty()) throw ApiError{404, msg::profileNotFound};
    if (rows[0].str(0).empty()) throw ApiError{400, msg::noProfile};
    return ok("{\"user\":" + userJson(c, pid) + ",\"prefs\":" + prefsJson(c, pid) + "}");
  }
  if (req.method == "GET" && p == "/devices") {
    auto rows = c.query("SELECT id, name, last_seen FROM devices WHERE profile_id = ? ORDER BY last_seen DESC", {pid});
    json list = json::array();
    for (auto &r : rows) list.push_back({{"id", r.str(0)}, {"name", r.str(1)}, {"last_seen", r.num(2)}});
    return ok(json{{"devices", list}, {"current", who.deviceId.empty() ? json(nullptr) : json(who.deviceId)}}.dump());
  }
  if (req.method == "POST" && p == "/devices/revoke") {
    auto id = optString(b, "id", 200);
    if (!id || id->empty()) throw ApiError{400, msg::noDevice};
    inTransaction(c, true, [&] {
      c.exec("DELETE FROM devices WHERE id = ? AND profile_id = ?", {*id, pid});
      if (c.changes() == 0) throw ApiError{404, msg::noDevice};
    });
    return ok();
  }
  if (req.method == "POST" && p == "/profile/delete") {
    if (optBool(b, "confirm").value_or(false) != true) throw ApiError{400, msg::confirmNeeded};
    if (who.master) throw ApiError{400, msg::noProfile};
    auto rows = c.query("SELECT email FROM profiles WHERE id = ?", {pid});
    if (rows.empty()) throw ApiError{404, msg::profileNotFound};
    if (rows[0].str(0).empty()) throw ApiError{400, msg::noProfile};
    inTransaction(c, true, [&] {
      for (const char *t : {"notes", "collections", "tombstones", "entries", "files", "prefs", "pair_codes", "devices"})
        c.exec(std::string("DELETE FROM ") + t + " WHERE profile_id = ?", {pid});
      c.exec("DELETE FROM sign_ins WHERE profile_id = ?", {pid});
      c.exec("DELETE FROM profiles WHERE id = ?", {pid});
    });
    return ok();
  }
  if (req.method == "POST" && p == "/pair/create") {
    int64_t now = nowMs();
    std::string code = randomCode();
    int64_t expires = now + cfg_.limits.pairTtlSec * 1000;
    inTransaction(c, true, [&] {
      c.exec("DELETE FROM pair_codes WHERE expires < ?", {now});
      auto n = c.query("SELECT COUNT(*) FROM pair_codes WHERE profile_id = ?", {pid});
      if (!n.empty() && n[0].num(0) >= 20) throw ApiError{429, msg::tooManyFailures};
      c.exec("INSERT INTO pair_codes (code_hash, profile_id, created, expires) VALUES (?, ?, ?, ?)",
             {sha256Hex(normalizeCode(code)), pid, now, expires});
    });
    return ok(json{{"code", code}, {"expires", expires}}.dump());
  }
  if (req.method == "POST" && p == "/sync") return sync(c, who, b, surrogates);
  if (req.method == "POST" && p == "/files/put") return filesPut(c, who, b);
  if (req.method == "POST" && p == "/files/get") return filesGet(c, who, b);
  if (req.method == "POST" && p == "/profile/sync") return profileSync(c, who, b);
  if (req.method == "GET" && p == "/e2e/keybag") {
    auto rows = c.query("SELECT keybag FROM profiles WHERE id = ?", {pid});
    if (rows.empty()) throw ApiError{404, msg::profileNotFound};
    return ok(std::string("{\"keybag\":") + (rows[0].isNull(0) ? "null" : rows[0].str(0)) + "}");
  }
  if (req.method == "POST" && p == "/e2e/enable") {
    const json *kb = optObject(b, "keybag");
    if (!kb) throw ApiError{400, msg::badRequest};
    auto v = kb->find("v");
    auto iter = kb->find("iter");
    bool shape = v != kb->end() && asInt(*v) == 1 && iter != kb->end() && asInt(*iter) && *asInt(*iter) >= 1000 &&
                 *asInt(*iter) <= 100000000;
    for (const char *k : {"salt", "wrapped", "check"}) {
      auto it = kb->find(k);
      shape = shape && it != kb->end() && it->is_string() && !it->get_ref<const std::string &>().empty() &&
              it->get_ref<const std::string &>().size() < 4096;
    }
    std::string text = kb->dump();
    if (!shape || text.size() > 16384) throw ApiError{400, msg::badRequest};
    inTransaction(c, true, [&] {
      auto rows = c.query(std::string("SELECT keybag FROM profiles WHERE id = ?") + c.forUpdate(), {pid});
      if (rows.empty()) throw ApiError{404, msg::profileNotFound};
      // A second key bag would lock out every device that holds the first key.
      if (!rows[0].isNull(0)) throw ApiError{409, msg::badRequest};
      c.exec("UPDATE profiles SET keybag = ? WHERE id = ?", {text, pid});
    });
    return ok();
  }
  if (req.method == "POST" && p == "/e2e/purge") {
    inTransaction(c, true, [&] {
      auto rows = c.query(std::string("SELECT keybag FROM profiles WHERE id = ?") + c.forUpdate(), {pid});
      if (rows.empty()) throw ApiError{404, msg::profileNotFound};
      // Without a key bag the readable copies are the only copies.
      if (rows[0].isNull(0)) throw ApiError{409, msg::badRequest};
      c.exec("DELETE FROM notes WHERE profile_id = ?", {pid});
      c.exec("DELETE FROM collections WHERE profile_id = ? AND enc = 0", {pid});
      c.exec("DELETE FROM files WHERE profile_id = ? AND mime <> ?", {pid, std::string(kEncMime)});
    });
    return ok();
  }
  throw ApiError{404, msg::badRequest};
}

// ---- group commit ----------------------------------------------------------

// On SQLite every commit waits for the disk. Writers that arrive while one
// commits are taken together by whichever of them leads next: each runs in a
// savepoint of one transaction (a refusal undoes only its own work), and the
// batch is committed, and waited for, once. PostgreSQL, and SQLite with
// SQLITE_SYNC=normal, run each alone.
void Service::groupWrite(Conn &c, const std::function<void(Conn &)> &fn) {
  // Without a flush per commit there is nothing to share, and handing work
  // to a leader only costs.
  if (c.isPostgres() || !cfg_.sqliteFullSync) {
    inTransaction(c, true, [&] { fn(c); });
    return;
  }
  WriteJob job{&fn, nullptr, false};
  std::unique_lock lock(groupMu_);
  groupQueue_.push_back(&job);
  while (!job.done) {
    if (groupLeading_) {
      groupCv_.wait(lock);
      continue;
    }
    groupLeading_ = true;
    while (!groupQueue_.empty()) {
      std::vector<WriteJob *> batch(groupQueue_.begin(), groupQueue_.end());
      groupQueue_.clear();
      lock.unlock();
      runBatch(c, batch);
      lock.lock();
      for (WriteJob *j : batch) j->done = true;
      groupCv_.notify_all();
    }
    groupLeading_ = false;
  }
  lock.unlock();
  if (job.error) std::rethrow_exception(job.error);
}

void Service::runBatch(Conn &c, const std::vector<WriteJob *> &batch) {
  for (int attempt = 0;; ++attempt) {
    for (WriteJob *j : batch) j->error = nullptr;
    try {
      c.begin(true);
      for (WriteJob *j : batch) {
        c.exec("SAVEPOINT job");
        try {
          (*j->fn)(c);
          c.exec("RELEASE job");
        } catch (DbError &) {
          throw;  // the transaction itself is in doubt
        } catch (...) {
          j->error = std::current_exception();
          c.exec("ROLLBACK TO job");
          c.exec("RELEASE job");
        }
      }
      c.commit();
      return;
    } catch (DbError &e) {
      try {
        c.rollback();
      } catch (...) {
      }
      if (e.retry && attempt < 4) continue;
      for (WriteJob *j : batch) j->error = std::current_exception();
      return;
    }
  }
}

// ---- /sync -----------------------------------------------------------------

namespace {


std::string textId(const json &o) {
  if (!o.is_object()) return "";
  auto it = o.find("id");
  if (it == o.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

struct Refused {
  std::string id;
  bool hasId;
  const char *kind;
  const char *reason;
  bool tombstone;
  size_t index;
};

// "?, ?, ..." for an IN list.
const std::string &marks(size_t n) {
  static std::unordered_map<size_t, std::string> cache;
  static std::mutex mu;
  std::lock_guard g(mu);
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return cache.emplace(n, std::move(s)).first->second;
}

// Runs `head` + " IN (...)" over `ids` in groups. Groups are padded to one of
// a few sizes with repeats, so that the store keeps only a few prepared forms.
template <class F>
void selectIn(Conn &c, const std::string &head, const std::vector<Value> &fixed, const std::vector<std::string> &ids,
              F &&onRow) {
  size_t i = 0;
  while (i < ids.size()) {
    size_t left = ids.size() - i;
    size_t n = left <= 1 ? 1 : left <= 16 ? 16 : 128;
    std::vector<Value> params = fixed;
    params.reserve(fixed.size() + n);
    for (size_t k = 0; k < n; ++k) params.emplace_back(ids[std::min(i + k, ids.size() - 1)]);
    for (auto &r : c.query(head + " IN (" + marks(n) + ")", params)) onRow(r);
    i += std::min(n, left);
  }
}

}  // namespace

Reply Service::sync(Conn &c, const Caller &who, const json &b, bool surrogates) {
  const std::string &pid = who.profileId;
  int64_t since = std::max<int64_t>(0, optInt(b, "since").value_or(0));
  bool wantCounts = optBool(b, "counts").value_or(false);
  std::optional<std::string> session = optString(b, "session", 64);
  if (session) {
    bool printable = !session->empty() && std::all_of(session->begin(), session->end(), [](char ch) {
      return ch >= 0x20 && ch <= 0x7e;
    });
    if (!printable) throw ApiError{400, msg::badRequest};
  }
  std::unordered_set<std::string> localOnly;
  if (const json *lo = optArray(b, "localOnly")) {
    if (lo->size() > kMaxRecords) throw ApiError{400, msg::badRequest};
    for (auto &v : *lo) {
      if (!v.is_string()) throw ApiError{400, msg::badRequest};
      localOnly.insert(v.get<std::string>());
    }
  }
  const json *noteArr = optArray(b, "notes");
  const json *colArr = optArray(b, "collections");
  const json *tombArr = optArray(b, "tombstones");
  for (const json *a : {noteArr, colArr, tombArr})
    if (a && a->size() > kMaxRecords) throw ApiError{400, msg::badRequest};

  // Every record is checked before anything is written. A malformed one is
  // refused alone, by id, so that it cannot hold back the rest of the batch.
  std::vector<Refused> refused;
  auto refuse = [&](const json &o, size_t index, const char *kind, const char *reason, bool tomb = false) {
    std::string id = textId(o);
    bool has = o.is_object() && o.contains("id") && o["id"].is_string();
    refused.push_back({std::move(id), has, kind, reason, tomb, index});
  };
  std::vector<InNote> notes;
  std::vector<InCollection> collections;
  std::vector<InTombstone> tombstones;
  int64_t skipped = 0;
  if (noteArr) {
    notes.reserve(noteArr->size());
    for (size_t i = 0; i < noteArr->size(); ++i) {
      const json &o = (*noteArr)[i];
      InNote n;
      bool good = false;
      try {
        if (o.is_object() && !(surrogates && holdsLoneSurrogate(o))) {
          auto idIt = o.find("id");
          auto up = o.find("updated");
          if (idIt != o.end() && idIt->is_string() && validRecordId(idIt->get_ref<const std::string &>()) &&
              up != o.end() && asInt(*up)) {
            n.id = idIt->get<std::string>();
            n.updated = *asInt(*up);
            good = true;
            if (o.contains("eid") || o.contains("enc")) {
              n.entry = true;
              auto eid = optString(o, "eid", 128);
              auto enc = optString(o, "enc", SIZE_MAX);
              good = eid && validRecordId(*eid) && enc;
              if (good) n.eid = *eid;
              if (const json *sup = optArray(o, "supersedes")) {
                for (auto &s : *sup) {
                  if (!s.is_string() || !validRecordId(s.get_ref<const std::string &>()))
                    throw ApiError{400, msg::badRequest};
                  n.supersedes.push_back(s.get<std::string>());
                }
              }
              n.remind = optInt(o, "remind");
            }
          }
        }
      } catch (ApiError &) {
        good = false;
      }
      if (!good) {
        refuse(o, i, "note", "invalid");
        continue;
      }
      n.data = o.dump();
      if (static_cast<int64_t>(n.data.size()) > cfg_.limits.noteBytes) {
        ++skipped;
        refuse(o, i, "note", "size");
        continue;
      }
      notes.push_back(std::move(n));
    }
  }
  if (colArr) {
    collections.reserve(colArr->size());
    for (size_t i = 0; i < colArr->size(); ++i) {
      const json &o = (*colArr)[i];
      InCollection col;
      bool good = o.is_object() && !(surrogates && holdsLoneSurrogate(o));
      if (good) {
        auto idIt = o.find("id");
        good = idIt != o.end() && idIt->is_string() && validRecordId(idIt->get_ref<const std::string &>());
        if (good) col.id = idIt->get<std::string>();
        auto up = o.find("updated");
        auto cr = o.find("created");
        if (good && up != o.end() && !up->is_null()) {
          good = asInt(*up).has_value();
          if (good) col.updated = *asInt(*up);
        } else if (good && cr != o.end() && !cr->is_null()) {
          good = asInt(*cr).has_value();
          if (good) col.updated = *asInt(*cr);
        }
        if (good && o.contains("enc")) {
          good = o["enc"].is_string();
          col.enc = true;
        }
      }
      if (!good) {
        refuse(o, i, "collection", "invalid");
        continue;
      }
      col.data = o.dump();
      collections.push_back(std::move(col));
    }
  }
  if (tombArr) {
    for (size_t i = 0; i < tombArr->size(); ++i) {
      const json &o = (*tombArr)[i];
      InTombstone t;
      bool good = o.is_object() && !(surrogates && holdsLoneSurrogate(o));
      if (good) {
        auto idIt = o.find("id");
        auto kind = o.find("kind");
        auto at = o.find("at");
        good = idIt != o.end() && idIt->is_string() && validRecordId(idIt->get_ref<const std::string &>()) &&
               kind != o.end() && kind->is_string() && (*kind == "note" || *kind == "collection") && at != o.end() &&
               asInt(*at);
        if (good) {
          t.id = idIt->get<std::string>();
          t.kind = kind->get<std::string>();
          t.at = *asInt(*at);
        }
      }
      if (!good) {
        const char *kind = o.is_object() && o.value("kind", json()) == "collection" ? "collection" : "note";
        refuse(o, i, kind, "invalid", true);
        continue;
      }
      tombstones.push_back(std::move(t));
    }
  }

  // Two copies of one record in one request: the later `updated` wins (a tie
  // goes to the later copy), as it would across two requests.
  {
    std::unordered_map<std::string, size_t> best;
    std::unordered_set<std::string> eids;
    std::vector<InNote> kept;
    kept.reserve(notes.size());
    for (auto &n : notes) {
      if (n.entry) {
        if (eids.insert(n.eid).second) kept.push_back(std::move(n));
        continue;
      }
      auto [it, fresh] = best.emplace(n.id, kept.size());
      if (fresh) kept.push_back(std::move(n));
      else if (kept[it->second].updated <= n.updated) kept[it->second] = std::move(n);
    }
    notes = std::move(kept);
    std::unordered_map<std::string, size_t> bestCol;
    std::vector<InCollection> keptCol;
    for (auto &col : collections) {
      auto [it, fresh] = bestCol.emplace(col.id, keptCol.size());
      if (fresh) keptCol.push_back(std::move(col));
      else if (keptCol[it->second].updated <= col.updated) keptCol[it->second] = std::move(col);
    }
    collections = std::move(keptCol);
    std::map<std::pair<std::string, std::string>, size_t> bestTomb;
    std::vector<InTombstone> keptTomb;
    for (auto &t : tombstones) {
      auto [it, fresh] = bestTomb.emplace(std::make_pair(t.kind, t.id), keptTomb.size());
      if (fresh) keptTomb.push_back(std::move(t));
      else if (keptTomb[it->second].at < t.at) keptTomb[it->second] = std::move(t);
    }
    tombstones = std::move(keptTomb);
  }

  // The master key has no device of its own.
  const Value device = who.deviceId.empty() ? Value(nullptr) : Value(who.deviceId);
  const Value writer = session ? Value(*session) : Value(nullptr);
  const bool writes = !notes.empty() || !collections.empty() || !tombstones.empty();
  bool quota = false;
  int64_t stamp = 0;

  if (writes) {
    // On SQLite the profile's lock lives in this process (one process owns
    // the file); PostgreSQL locks the profile row instead.
    std::unique_lock<std::shared_mutex> profileLock;
    if (!c.isPostgres()) profileLock = std::unique_lock(profileMutex(pid));
    struct Written {
      int64_t stamp;
      bool quota;
    };
    auto write = [&](Conn &c) -> Written {
      // The profile row is the clock of its records: locking it orders every
      // writing /sync of the profile, so a stamp handed out is never committed
      // after an answer whose `now` is later than it.
      auto prof = c.query(std::string("SELECT clock, keybag FROM profiles WHERE id = ?") + c.forUpdate(), {pid});
      if (prof.empty()) throw ApiError{404, msg::profileNotFound};
      bool encrypted = !prof[0].isNull(1);
      for (auto &n : notes)
        if (n.entry != encrypted) throw ApiError{409, msg::badRequest};
      for (auto &col : collections)
        if (col.enc != encrypted) throw ApiError{409, msg::badRequest};
      // Read the clock only once the lock is held: a stamp taken earlier could
      // fall before the `now` of a request that overtook this one.
      int64_t stamp = std::max(prof[0].num(0) + 1, nowMs());
      bool wrote = false;

      for (auto &t : tombstones) {
        c.exec("INSERT INTO tombstones (profile_id, kind, id, at, stamp, device, session) VALUES (?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (profile_id, kind, id) DO UPDATE SET at = excluded.at, stamp = excluded.stamp, "
               "device = excluded.device, session = excluded.session WHERE tombstones.at < excluded.at",
               {pid, t.kind, t.id, t.at, stamp, device, writer});
        if (c.changes() == 0) continue;
        if (t.kind == "note") {
          c.exec("DELETE FROM notes WHERE profile_id = ? AND id = ? AND updated <= ?", {pid, t.id, t.at});
          c.exec("DELETE FROM entries WHERE profile_id = ? AND note_id = ? AND updated <= ?", {pid, t.id, t.at});
        } else {
          c.exec("DELETE FROM collections WHERE profile_id = ? AND id = ? AND updated <= ?", {pid, t.id, t.at});
        }
        wrote = true;
      }

      // What the store holds already, fetched in groups rather than per record.
      std::vector<std::string> noteIds, eidList, colIds;
      for (auto &n : notes) {
        noteIds.push_back(n.id);
        if (n.entry) eidList.push_back(n.eid);
      }
      for (auto &col : collections) colIds.push_back(col.id);
      std::unordered_map<std::string, int64_t> deadNote, deadCol;
      std::unordered_map<std::string, std::pair<int64_t, int64_t>> oldNote, oldCol;
      std::unordered_set<std::string> oldEid;
      selectIn(c, "SELECT id, at FROM tombstones WHERE profile_id = ? AND kind = 'note' AND id", {pid}, noteIds,
               [&](const Row &r) { deadNote[r.str(0)] = r.num(1); });
      selectIn(c, "SELECT id, at FROM tombstones WHERE profile_id = ? AND kind = 'collection' AND id", {pid}, colIds,
               [&](const Row &r) { deadCol[r.str(0)] = r.num(1); });
      if (!encrypted)
        selectIn(c, "SELECT id, updated, size FROM notes WHERE profile_id = ? AND id", {pid}, noteIds,
                 [&](const Row &r) { oldNote[r.str(0)] = {r.num(1), r.num(2)}; });
      selectIn(c, "SELECT eid FROM entries WHERE profile_id = ? AND eid", {pid}, eidList,
               [&](const Row &r) { oldEid.insert(r.str(0)); });
      selectIn(c, "SELECT id, updated, size FROM collections WHERE profile_id = ? AND id", {pid}, colIds,
               [&](const Row &r) { oldCol[r.str(0)] = {r.num(1), r.num(2)}; });

      int64_t delta = 0;
      std::vector<const InNote *> takeNotes;
      std::vector<const InCollection *> takeCollections;
      for (auto &n : notes) {
        auto dead = deadNote.find(n.id);
        if (dead != deadNote.end() && dead->second >= n.updated) continue;
        if (n.entry) {
          if (oldEid.count(n.eid)) continue;
          delta += static_cast<int64_t>(n.data.size());
        } else {
          auto old = oldNote.find(n.id);
          // The later `updated` wins; on a tie the incoming copy does.
          if (old != oldNote.end() && old->second.first > n.updated) continue;
          delta += static_cast<int64_t>(n.data.size()) - (old == oldNote.end() ? 0 : old->second.second);
        }
        takeNotes.push_back(&n);
      }
      for (auto &col : collections) {
        auto dead = deadCol.find(col.id);
        if (dead != deadCol.end() && dead->second >= col.updated) continue;
        auto old = oldCol.find(col.id);
        if (old != oldCol.end() && old->second.first > col.updated) continue;
        delta += static_cast<int64_t>(col.data.size()) - (old == oldCol.end() ? 0 : old->second.second);
        takeCollections.push_back(&col);
      }

      bool quota = false;
      if (!takeNotes.empty() || !takeCollections.empty()) {
        quota = !quotaProblem(c, pid, std::max<int64_t>(delta, 0), 0).empty();
      }
      if (!quota) {
        // Plain notes go in several rows per statement.
        constexpr size_t kRows = 32;
        static const std::string upsertTail =
            " ON CONFLICT (profile_id, id) DO UPDATE SET updated = excluded.updated, stamp = excluded.stamp, "
            "size = excluded.size, data = excluded.data, device = excluded.device, session = excluded.session";
        static const std::string manyRows = [] {
          std::string s = "INSERT INTO notes (profile_id, id, updated, stamp, size, data, device, session) VALUES ";
          for (size_t i = 0; i < kRows; ++i) s += i ? ", (?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?)";
          return s + upsertTail;
        }();
        static const std::string oneRow =
            "INSERT INTO notes (profile_id, id, updated, stamp, size, data, device, session) VALUES "
            "(?, ?, ?, ?, ?, ?, ?, ?)" + upsertTail;
        std::vector<const InNote *> plain;
        for (const InNote *n : takeNotes) {
          if (!n->entry) {
            plain.push_back(n);
            continue;
          }
          c.exec("INSERT INTO entries (profile_id, eid, note_id, updated, remind, stamp, size, data, device, session) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (profile_id, eid) DO NOTHING",
                 {pid, n->eid, n->id, n->updated, n->remind ? Value(*n->remind) : Value(nullptr), stamp,
                  static_cast<int64_t>(n->data.size()), n->data, device, writer});
          // Entries the sender has merged are folded into its new one.
          for (auto &old : n->supersedes)
            if (old != n->eid)
              c.exec("DELETE FROM entries WHERE profile_id = ? AND eid = ? AND note_id = ?", {pid, old, n->id});
          wrote = true;
        }
        std::vector<Value> params;
        auto addRow = [&](const InNote *n) {
          params.emplace_back(pid);
          params.emplace_back(n->id);
          params.emplace_back(n->updated);
          params.emplace_back(stamp);
          params.emplace_back(static_cast<int64_t>(n->data.size()));
          params.emplace_back(n->data);
          params.push_back(device);
          params.push_back(writer);
        };
        size_t i = 0;
        for (; i + kRows <= plain.size(); i += kRows) {
          params.clear();
          for (size_t k = 0; k < kRows; ++k) addRow(plain[i + k]);
          c.exec(manyRows, params);
        }
        for (; i < plain.size(); ++i) {
          params.clear();
          addRow(plain[i]);
          c.exec(oneRow, params);
        }
        if (!plain.empty()) wrote = true;
        for (const InCollection *col : takeCollections) {
          c.exec("INSERT INTO collections (profile_id, id, updated, stamp, size, enc, data, device, session) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT (profile_id, id) DO UPDATE SET updated = excluded.updated, stamp = excluded.stamp, "
                 "size = excluded.size, enc = excluded.enc, data = excluded.data, device = excluded.device, "
                 "session = excluded.session",
                 {pid, col->id, col->updated, stamp, static_cast<int64_t>(col->data.size()),
                  static_cast<int64_t>(col->enc ? 1 : 0), col->data, device, writer});
          wrote = true;
        }
      }
      if (wrote) c.exec("UPDATE profiles SET clock = ? WHERE id = ?", {stamp, pid});
      return Written{stamp, quota};
    };
    Written w{};
    groupWrite(c, [&](Conn &wc) { w = write(wc); });
    stamp = w.stamp;
    quota = w.quota;
  }

  // A record is left out of the answer when this very request wrote it, or
  // when the same device and page session wrote it last (it has it already).
  // A full download (since 0) and a request without a session get everything.
  const bool suppress = since > 0 && session.has_value();
  const std::string mineClause =
      suppress ? " AND NOT (COALESCE(session, '') = ? AND COALESCE(device, '') = ?)" : std::string();
  auto params = [&](int64_t stampNow) {
    std::vector<Value> p{pid, since, stampNow};
    if (suppress) {
      p.emplace_back(*session);
      p.emplace_back(who.deviceId);
    }
    return p;
  };
  auto answer = [&](int64_t stampNow) -> Reply {
    std::string out;
    out.reserve(4096);
    auto rawList = [&](const char *name, const char *table) {
      out += "\"";
      out += name;
      out += "\":[";
      bool first = true;
      c.scan(std::string("SELECT data FROM ") + table +
                 " WHERE profile_id = ? AND stamp >= ? AND stamp <> ?" + mineClause + " ORDER BY stamp",
             params(stampNow), [&](const char *data, size_t len) {
               if (!first) out += ",";
               first = false;
               out.append(data, len);
             });
      out += "],";
    };
    out += "{";
    rawList("notes", "notes");
    rawList("collections", "collections");
    rawList("entries", "entries");
    auto tomb = c.query("SELECT id, kind, at FROM tombstones WHERE profile_id = ? AND stamp >= ? AND stamp <> ?" +
                            mineClause + " ORDER BY stamp",
                        params(stampNow));
    out += "\"tombstones\":[";
    for (size_t i = 0; i < tomb.size(); ++i) {
      if (i) out += ",";
      out += "{\"id\":" + jstr(tomb[i].str(0)) + ",\"kind\":" + jstr(tomb[i].str(1)) +
             ",\"at\":" + std::to_string(tomb[i].num(2)) + "}";
    }
    out += "],";
    if (wantCounts) {
      std::unordered_set<std::string> ids;
      for (auto &r : c.query("SELECT id FROM notes WHERE profile_id = ?", {pid})) ids.insert(r.str(0));
      for (auto &r : c.query("SELECT DISTINCT note_id FROM entries WHERE profile_id = ?", {pid})) ids.insert(r.str(0));
      int64_t count = 0;
      for (auto &id : ids) count += localOnly.count(id) ? 0 : 1;
      auto cols = c.query("SELECT COUNT(*) FROM collections WHERE profile_id = ?", {pid});
      out += "\"counts\":{\"notes\":" + std::to_string(count) + ",\"collections\":" + std::to_string(cols[0].num(0)) +
             "},";
    }
    out += "\"refused\":[";
    for (size_t i = 0; i < refused.size(); ++i) {
      const Refused &r = refused[i];
      if (i) out += ",";
      out += "{\"id\":" + (r.hasId ? json(r.id).dump(-1, ' ', false, json::error_handler_t::replace) : "null") +
             ",\"kind\":\"" + r.kind + "\",\"reason\":\"" + r.reason + "\"";
      if (!r.hasId) out += ",\"index\":" + std::to_string(r.index);
      if (r.tombstone) out += ",\"tombstone\":true";
      out += "}";
    }
    out += "],";
    out += "\"quota\":" + std::string(quota ? "true" : "false") + ",\"skipped\":" + std::to_string(skipped) +
           ",\"now\":" + std::to_string(stampNow) + "}";
    return ok(std::move(out));
  };

  if (writes) {
    // The answer is read after the write lock is let go. Every record stamped
    // before `stamp` was committed before this request took the lock, so it is
    // visible here; every record written later is stamped after it. Records
    // of requests that committed meanwhile may appear too, which does no harm.
    return inTransaction(c, false, [&] { return answer(stamp); });
  }
  // Nothing to write: no write lock. Holding the profile shared keeps out its
  // writers while the clock and the records are read, so every record not in
  // this answer is stamped at or after the `now` it gives.
  std::shared_lock<std::shared_mutex> profileLock;
  if (!c.isPostgres()) profileLock = std::shared_lock(profileMutex(pid));
  return inTransaction(c, false, [&]() -> Reply {
    auto prof = c.query(std::string("SELECT clock FROM profiles WHERE id = ?") + c.forShare(), {pid});
    if (prof.empty()) throw ApiError{404, msg::profileNotFound};
    return answer(std::max(prof[0].num(0) + 1, nowMs()));
  });
}

// ---- files -----------------------------------------------------------------

Reply Service::filesPut(Conn &c, const Caller &who, const json &b) {
  const std::string &pid = who.profileId;
  auto id = optString(b, "id", 200);
  auto mimeIn = optString(b, "mime", 200);
  auto data = optString(b, "data", SIZE_MAX);
  if (!id || !validFileId(*id) || !mimeIn || !data) throw ApiError{400, msg::badFile};
  std::string mime = *mimeIn;
  for (auto &ch : mime) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t semi = mime.find(';');
  if (semi != std::string::npos) mime = mime.substr(0, semi);
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  if (!validMime(mime)) throw ApiError{400, msg::badFile};
  if (!mimeAccepted(mime)) throw ApiError{415, msg::badFileType};
  auto size = base64DecodedSize(*data);
  if (!size) throw ApiError{400, msg::badFile};
  if (static_cast<int64_t>(*size) > cfg_.limits.fileBytes) throw ApiError{413, msg::badFile};
  std::string kind = fileKind(mime);
  int64_t stored = static_cast<int64_t>(data->size());
  inTransaction(c, true, [&] {
    auto old = c.query(std::string("SELECT size FROM files WHERE profile_id = ? AND id = ?") + c.forUpdate(), {pid, *id});
    int64_t oldSize = old.empty() ? 0 : old[0].num(0);
    int64_t extra = stored - oldSize;
    if (extra > 0) {
      const Limits &L = cfg_.limits;
      auto kindSum = [&](const std::vector<std::string> &kinds) {
        int64_t s = 0;
        for (auto &k : kinds) {
          auto r = c.query("SELECT COALESCE(SUM(size), 0) FROM files WHERE profile_id = ? AND kind = ?", {pid, k});
          s += r.empty() ? 0 : r[0].num(0);
        }
        return s;
      };
      const char *full = nullptr;
      if (kind == "image" && kindSum({"image"}) + extra > L.imagesBytes) full = msg::noSpaceImages;
      else if (kind == "audio" && kindSum({"audio"}) + extra > L.audioBytes) full = msg::noSpaceAudio;
      else if (kind == "file" && kindSum({"file"}) + extra > L.attachmentsBytes) full = msg::noSpaceAttachments;
      else if (kind == "enc" &&
               kindSum({"image", "audio", "file", "enc"}) + extra > L.imagesBytes + L.audioBytes + L.attachmentsBytes)
        full = msg::noSpaceFiles;
      if (full) throw ApiError{413, full};
      std::string problem = quotaProblem(c, pid, 0, extra);
      if (!problem.empty()) throw ApiError{413, problem};
    }
    c.exec("INSERT INTO files (profile_id, id, mime, kind, size, stamp, data) VALUES (?, ?, ?, ?, ?, ?, ?) "
           "ON CONFLICT (profile_id, id) DO UPDATE SET mime = excluded.mime, kind = excluded.kind, "
           "size = excluded.size, stamp = excluded.stamp, data = excluded.data",
           {pid, *id, mime, kind, stored, nowMs(), *data});
  });
  return ok();
}

Reply Service::filesGet(Conn &c, const Caller &who, const json &b) {
  auto id = optString(b, "id", 200);
  if (!id || !validFileId(*id)) throw ApiError{400, msg::badFile};
  auto rows = c.query("SELECT mime, data FROM files WHERE profile_id = ? AND id = ?", {who.profileId, *id});
  if (rows.empty()) throw ApiError{404, msg::fileNotFound};
  std::string out = "{\"id\":" + jstr(*id) + ",\"mime\":" + jstr(rows[0].str(0)) + ",\"data\":\"";
  out += rows[0].str(1);  // base64 checked on the way in: nothing to escape
  out += "\"}";
  return ok(std::move(out));
}

// ---- /profile/sync ---------------------------------------------------------

Reply Service::profileSync(Conn &c, const Caller &who, const json &b) {
  const std::string &pid = who.profileId;
  struct Entry {
    std::string key, v;
    int64_t t;
  };
  std::vector<Entry> in;
  if (const json *prefs = optObject(b, "prefs")) {
    for (auto &[key, e] : prefs->items()) {
      if (key.empty() || key.size() > 200 || !e.is_object() || !e.contains("v") || !validRecordId(key))
        throw ApiError{400, msg::badRequest};
      auto t = e.find("t");
      if (t == e.end() || !asInt(*t)) throw ApiError{400, msg::badRequest};
      in.push_back({key, e["v"].dump(), *asInt(*t)});
    }
  }
  return inTransaction(c, true, [&] {
    for (auto &e : in) {
      // The newest change of each setting wins; a tie goes to the incoming one.
      c.exec("INSERT INTO prefs (profile_id, key, t, v) VALUES (?, ?, ?, ?) ON CONFLICT (profile_id, key) DO UPDATE "
             "SET t = excluded.t, v = excluded.v WHERE prefs.t <= excluded.t",
             {pid, e.key, e.t, e.v});
    }
    auto rows = c.query("SELECT key, t, v FROM prefs WHERE profile_id = ? ORDER BY key", {pid});
    int64_t total = 0;
    for (auto &r : rows) total += static_cast<int64_t>(r.str(0).size() + r.str(2).size());
    if (total > cfg_.limits.prefsBytes) throw ApiError{413, msg::prefsTooLarge};
    return ok("{\"prefs\":" + prefsJson(c, pid) + "}");
  });
}

}  // namespace quelvo
