// The account behind a key: who it is, its synced settings, its end-to-end
// encryption key bag, and deleting it.
#include "api_common.h"

namespace quelvo {

using namespace api;

Reply Service::me(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  auto email = db.profileEmail(pid);
  if (!email) throw ApiError{404, msg::profileNotFound};
  if (email->empty()) throw ApiError{400, msg::noProfile};
  return ok("{\"user\":" + userJson(db, pid) + ",\"prefs\":" + prefsJson(db, pid) + "}");
}

Reply Service::deleteProfile(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  if (optBool(call.body, "confirm").value_or(false) != true) throw ApiError{400, msg::confirmNeeded};
  if (call.who->master) throw ApiError{400, msg::noProfile};
  auto email = db.profileEmail(pid);
  if (!email) throw ApiError{404, msg::profileNotFound};
  if (email->empty()) throw ApiError{400, msg::noProfile};
  inTransaction(db.conn(), true, [&] { db.deleteProfile(pid); });
  return ok();
}

Reply Service::profileSync(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  std::vector<Storage::Pref> in;
  if (const json *prefs = optObject(call.body, "prefs")) {
    for (auto &[key, e] : prefs->items()) {
      if (key.empty() || key.size() > 200 || !e.is_object() || !e.contains("v") || !validRecordId(key))
        throw ApiError{400, msg::badRequest};
      auto t = e.find("t");
      if (t == e.end() || !asInt(*t)) throw ApiError{400, msg::badRequest};
      in.push_back({key, *asInt(*t), e["v"].dump()});
    }
  }
  return inTransaction(db.conn(), true, [&] {
    for (auto &e : in) db.mergePref(pid, e.key, e.t, e.v);
    int64_t total = 0;
    for (auto &p : db.prefs(pid)) total += static_cast<int64_t>(p.key.size() + p.v.size());
    if (total > cfg_.limits.prefsBytes) throw ApiError{413, msg::prefsTooLarge};
    return ok("{\"prefs\":" + prefsJson(db, pid) + "}");
  });
}

Reply Service::keybag(Call &call) {
  auto bag = call.db.keybag(call.who->profileId, false);
  if (!bag) throw ApiError{404, msg::profileNotFound};
  return ok(std::string("{\"keybag\":") + (*bag ? **bag : std::string("null")) + "}");
}

Reply Service::e2eEnable(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  const json *kb = optObject(call.body, "keybag");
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
  inTransaction(db.conn(), true, [&] {
    auto bag = db.keybag(pid, true);
    if (!bag) throw ApiError{404, msg::profileNotFound};
    // A second key bag would lock out every device that holds the first key.
    if (*bag) throw ApiError{409, msg::badRequest};
    db.setKeybag(pid, text);
  });
  return ok();
}

Reply Service::e2ePurge(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  inTransaction(db.conn(), true, [&] {
    auto bag = db.keybag(pid, true);
    if (!bag) throw ApiError{404, msg::profileNotFound};
    // Without a key bag the readable copies are the only copies.
    if (!*bag) throw ApiError{409, msg::badRequest};
    db.purgeReadable(pid, kEncMime);
  });
  // The write-ahead log still holds the pages as they were before the
  // purge; folding it into the database and emptying it drops them. A busy
  // log is left for the next purge or the next automatic checkpoint.
  if (!db.isPostgres()) {
    try {
      db.conn().query("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception &) {
    }
  }
  return ok();
}

}  // namespace quelvo
