// What a client may ask before it holds a key, and the ways to get one:
// Google sign-in, and the device sign-in that a browser approves.
#include "api_common.h"
#include "crypto.h"

namespace quelvo {

using namespace api;

Reply Service::version(Call &) { return ok(json{{"version", QUELVO_VERSION}}.dump()); }

Reply Service::authConfig(Call &) {
  // Sign-in counts as enabled only when a Google client id is configured.
  return ok(json{{"enabled", !cfg_.googleClientId.empty()},
                 {"googleClientId", cfg_.googleClientId},
                 {"e2eDefault", cfg_.e2eDefault}}
                .dump());
}

Reply Service::authGoogle(Call &call) {
  Storage &db = call.db;
  auto idToken = optString(call.body, "idToken", 16384);
  if (!idToken || idToken->empty()) throw ApiError{400, msg::badRequest};
  // The identity token is checked before any transaction; the profile lookup and the device
  // creation then share one write transaction.
  GoogleIdentity id = checkGoogle(db, call.req, *idToken);
  std::string name = deviceName(call.body);
  return inTransaction(db.conn(), true, [&] {
    std::string pid = profileForIdentity(db, id);
    std::string token = createDevice(db, pid, name);
    // Assembled as text because userJson and prefsJson already return serialized JSON.
    return ok("{\"token\":" + jstr(token) + ",\"user\":" + userJson(db, pid) + ",\"prefs\":" + prefsJson(db, pid) +
              "}");
  });
}

Reply Service::deviceStart(Call &call) {
  Storage &db = call.db;
  // Answers 503 when neither Google sign-in nor a sync token is configured.
  if (cfg_.googleClientId.empty() && cfg_.syncToken.empty()) throw ApiError{503, msg::notConfigured};
  std::string name = deviceName(call.body);
  int64_t now = nowMs();
  return inTransaction(db.conn(), true, [&] {
    // Expired requests are removed first so that they do not count toward this client's cap on
    // pending sign-ins.
    db.dropExpiredSignIns(now);
    if (db.signInCount(call.req.client) >= cfg_.limits.pendingSignIns) throw ApiError{429, msg::tooManySignIns};
    std::string deviceCode = randomToken(32), userCode = randomCode();
    int64_t expires = now + cfg_.limits.signInTtlSec * 1000;
    // Only hashes are stored; the user code is normalized before hashing, as deviceApprove does,
    // so both sides reach the same hash.
    std::string userHash = sha256Hex(normalizeCode(userCode));
    // A user-code collision fails the request with 500 rather than trying another code.
    if (db.userCodeTaken(userHash)) throw ApiError{500, msg::signInCodeFailed};
    db.insertSignIn(sha256Hex(deviceCode), userHash, name, call.req.client, now, expires);
    return ok(json{{"deviceCode", deviceCode}, {"userCode", userCode}, {"expires", expires}}.dump());
  });
}

Reply Service::devicePoll(Call &call) {
  Storage &db = call.db;
  auto code = optString(call.body, "deviceCode", 200);
  if (!code || code->empty()) throw ApiError{400, msg::badRequest};
  std::string key = "signin:" + call.req.client;
  // Refused once this client has too many recorded failures; only unknown device codes add to that
  // count.
  if (overLimit(db, key)) throw ApiError{429, msg::tooManyFailures};
  int64_t now = nowMs();
  std::string hash = sha256Hex(*code);
  // nullopt: no such request; empty: it expired; otherwise the answer.
  auto result = inTransaction(db.conn(), true, [&]() -> std::optional<std::string> {
    auto signIn = db.lockSignIn(hash);
    if (!signIn) return std::nullopt;
    if (signIn->expires < now) {
      db.deleteSignIn(hash);
      return std::string();
    }
    if (!signIn->profileId) return std::string("{\"status\":\"pending\"}");
    // The request is deleted before the device is created, so each approved code yields a single
    // token.
    db.deleteSignIn(hash);
    std::string token = createDevice(db, *signIn->profileId, signIn->name);
    return json{{"status", "approved"}, {"token", token}}.dump();
  });
  if (!result) recordFailure(db, key);
  if (!result || result->empty()) throw ApiError{410, msg::signInExpired};
  return ok(*result);
}

Reply Service::deviceApprove(Call &call) {
  Storage &db = call.db;
  auto userCode = optString(call.body, "userCode", 200);
  auto idToken = optString(call.body, "idToken", 16384);
  if (!userCode || userCode->empty() || !idToken || idToken->empty()) throw ApiError{400, msg::badRequest};
  GoogleIdentity id = checkGoogle(db, call.req, *idToken);
  int64_t now = nowMs();
  inTransaction(db.conn(), true, [&] {
    std::string pid = profileForIdentity(db, id);
    // A code that approveSignIn does not accept is answered with 400.
    if (!db.approveSignIn(sha256Hex(normalizeCode(*userCode)), pid, now)) throw ApiError{400, msg::signInCodeInvalid};
  });
  return ok();
}

}  // namespace quelvo
