// Pairing a new device with a code from one already signed in, and the list
// of a profile's devices.
#include "api_common.h"
#include "crypto.h"

namespace quelvo {

using namespace api;

Reply Service::pairCreate(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  int64_t now = nowMs();
  std::string code = randomCode();
  int64_t expires = now + cfg_.limits.pairTtlSec * 1000;
  inTransaction(db.conn(), true, [&] {
    db.dropExpiredPairCodes(now);
    if (db.pairCodeCount(pid) >= 20) throw ApiError{429, msg::tooManyFailures};
    db.insertPairCode(sha256Hex(normalizeCode(code)), pid, now, expires);
  });
  return ok(json{{"code", code}, {"expires", expires}}.dump());
}

Reply Service::pairClaim(Call &call) {
  Storage &db = call.db;
  std::string code = normalizeCode(optString(call.body, "code", 200).value_or(""));
  if (code.empty()) throw ApiError{400, msg::codeInvalid};
  std::string key = "code:" + call.req.client;
  std::lock_guard guard(guessMutex(key));
  if (overLimit(db, key)) throw ApiError{429, msg::tooManyFailures};
  std::string name = deviceName(call.body);
  int64_t now = nowMs();
  // Taking the code and making the device happen in one transaction, so a
  // code works exactly once even when two devices claim it at the same time.
  auto token = inTransaction(db.conn(), true, [&]() -> std::optional<std::string> {
    auto taken = db.takePairCode(sha256Hex(code));
    if (!taken || taken->expires < now) return std::nullopt;
    return createDevice(db, taken->profileId, name);
  });
  if (!token) {
    recordFailure(db, key);
    throw ApiError{400, msg::codeInvalid};
  }
  return ok(json{{"token", *token}}.dump());
}

Reply Service::listDevices(Call &call) {
  const Caller &who = *call.who;
  json list = json::array();
  for (auto &d : call.db.devices(who.profileId))
    list.push_back({{"id", d.id}, {"name", d.name}, {"last_seen", d.lastSeen}});
  return ok(json{{"devices", list}, {"current", who.deviceId.empty() ? json(nullptr) : json(who.deviceId)}}.dump());
}

Reply Service::revokeDevice(Call &call) {
  Storage &db = call.db;
  auto id = optString(call.body, "id", 200);
  if (!id || id->empty()) throw ApiError{400, msg::noDevice};
  inTransaction(db.conn(), true, [&] {
    if (!db.deleteDevice(*id, call.who->profileId)) throw ApiError{404, msg::noDevice};
  });
  return ok();
}

}  // namespace quelvo
