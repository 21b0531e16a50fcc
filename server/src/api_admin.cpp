// What a profile stores against its limits, and the administration of the
// server from the app: who may sign in, who administers, and the limits per
// profile. What is set here is stored on top of the configuration, so that a
// restart keeps it and several instances on one store agree.
#include <cmath>
#include <map>
#include <set>

#include "api_common.h"

namespace quelvo {

using namespace api;

namespace {

// Byte limits are kept and stored in whole MiB and multiplied by this on read; 5 MiB becomes 5 ×
// 1,048,576 = 5,242,880 bytes.
constexpr int64_t kMiB = 1ll << 20;
constexpr int64_t kMaxLimitMiB = 1ll << 23;  // 8 TiB
// Upper bound accepted for the note count limit, which is a plain number rather than MiB.
constexpr int64_t kMaxLimitCount = 1'000'000'000;

// Ties a JSON key to a member of ProfileLimits; bytes says whether the value is converted between
// bytes and MiB or passed through as a count.
struct LimitField {
  const char *name;
  int64_t Service::ProfileLimits::*field;
  bool bytes;
};
// limitsInMiB, profileLimits and adminLimitsSet all walk this table, so a new limit needs only a
// ProfileLimits member and one entry here.
constexpr LimitField kLimitFields[] = {
    {"notes", &Service::ProfileLimits::notes, true},
    {"images", &Service::ProfileLimits::images, true},
    {"files", &Service::ProfileLimits::files, true},
    {"audio", &Service::ProfileLimits::audio, true},
    {"count", &Service::ProfileLimits::count, false},
};

// Limits are set in whole megabytes; one configured in smaller units shows
// rounded up, so that a limit never reads as "none".
json limitsInMiB(const Service::ProfileLimits &l) {
  json out = json::object();
  for (auto &f : kLimitFields) {
    int64_t v = l.*f.field;
    // Rounds bytes up to MiB: 0 stays 0, 1 byte shows as 1, and 1,048,577 bytes shows as 2.
    out[f.name] = f.bytes ? (v + kMiB - 1) / kMiB : v;
  }
  return out;
}

// Returns an empty string when the input is empty or only whitespace.
std::string trimmed(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// One address, as people type it: something@domain.tld, no spaces or list
// separators.
bool plausibleEmail(const std::string &e) {
  if (e.size() > 254) return false;
  size_t at = e.find('@');
  // Exactly one '@' is allowed, and it may not be the first character.
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  std::string domain = e.substr(at + 1);
  size_t dot = domain.find('.');
  if (dot == std::string::npos || dot == 0 || domain.back() == '.') return false;
  // Space, control bytes, DEL and list separators are refused; bytes from 0x80 up pass, so
  // non-ASCII addresses are accepted.
  for (unsigned char c : e)
    if (c <= 0x20 || c == 0x7f || c == ',' || c == ';' || c == '<' || c == '>' || c == '"') return false;
  return true;
}

std::string emailField(const json &b) {
  std::string e = lowerEmail(trimmed(optString(b, "email", 1024).value_or("")));
  if (e.empty()) throw ApiError{400, msg::noEmail};
  if (!plausibleEmail(e)) throw ApiError{400, msg::badEmail};
  return e;
}

}  // namespace

// Starts from the configured limits and overlays the stored set; stored byte limits are in MiB. A
// missing, unparsable or non-object store, or a non-integer entry, leaves the configured value.
// Example: stored {"images":5} gives images 5,242,880 and the rest from configuration.
Service::ProfileLimits Service::profileLimits(Storage &db) {
  const Limits &L = cfg_.limits;
  ProfileLimits out{L.notesBytes, L.imagesBytes, L.attachmentsBytes, L.audioBytes, L.noteCount};
  auto stored = db.storedLimits();
  if (!stored) return out;
  // Parsing without exceptions yields a discarded value on bad text, which fails the object check
  // below.
  json set = json::parse(*stored, nullptr, false);
  if (!set.is_object()) return out;
  for (auto &f : kLimitFields) {
    auto it = set.find(f.name);
    if (it == set.end() || !it->is_number_integer()) continue;
    int64_t v = it->get<int64_t>();
    out.*f.field = f.bytes ? v * kMiB : v;
  }
  return out;
}

// Lists configured addresses first, in configuration order, then other users alphabetically by
// email as the map orders them; the seen set drops duplicates. A configured address with no user
// row is judged with role 0.
std::vector<std::string> Service::adminEmails(Storage &db) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::map<std::string, int64_t> roles;
  for (auto &u : db.users()) roles[u.email] = u.role;
  auto roleOf = [&](const std::string &e) {
    auto it = roles.find(e);
    return it == roles.end() ? 0 : it->second;
  };
  for (auto &e : cfg_.adminEmails)
    if (isAdmin(e, roleOf(e)) && seen.insert(e).second) out.push_back(e);
  for (auto &[e, role] : roles)
    if (isAdmin(e, role) && seen.insert(e).second) out.push_back(e);
  return out;
}

Storage::Profile Service::requireAdmin(Call &call) {
  // The profile is read again on every call, so a role change applies from the requester's next
  // request.
  auto p = call.db.profile(call.who->profileId);
  if (!p || !isAdmin(p->email, p->role)) throw ApiError{403, msg::adminOnly};
  return *p;
}

// Admins are left out of the allowed list because they are shown under "admins"; "bootstrap" marks
// the first configured address, the one adminRole refuses to change.
std::string Service::adminStateJson(Storage &db) {
  auto admins = adminEmails(db);
  std::set<std::string> adminSet(admins.begin(), admins.end());
  json allowed = json::array();
  for (auto &a : db.allowedEmails())
    if (!adminSet.count(a.email)) allowed.push_back({{"email", a.email}, {"added", a.added}});
  json users = json::array();
  const std::string main = cfg_.adminEmails.empty() ? "" : cfg_.adminEmails.front();
  for (auto &u : db.users())
    users.push_back({{"id", u.id},
                     {"name", u.name},
                     {"email", u.email},
                     {"notes", u.notes},
                     {"lastLogin", u.lastLogin},
                     {"admin", isAdmin(u.email, u.role)},
                     {"bootstrap", !main.empty() && u.email == main}});
  // The stored sign-up setting wins; the configured one applies only when none is stored.
  json out{{"open", db.signUpOpen().value_or(cfg_.openSignUp)},
           {"admins", admins},
           {"allowed", allowed},
           {"users", users}};
  // The replace handler turns invalid UTF-8 in names or addresses into U+FFFD instead of throwing.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply Service::usage(Call &call) {
  Storage &db = call.db;
  const std::string &pid = call.who->profileId;
  // Every figure is read inside one transaction so that used and limits describe the same moment.
  return inTransaction(db.conn(), false, [&] {
    auto p = db.profile(pid);
    if (!p) throw ApiError{404, msg::profileNotFound};
    ProfileLimits lim = profileLimits(db);
    json used{{"notes", db.recordBytes(pid)},
              {"images", db.fileBytesOfKind(pid, "image")},
              {"audio", db.fileBytesOfKind(pid, "audio")},
              {"files", db.fileBytesOfKind(pid, "file")},
              {"encrypted", db.fileBytesOfKind(pid, "enc")},
              {"count", db.noteCount(pid)}};
    // Limits here are in bytes, unlike adminLimitsGet, which reports MiB.
    json limits{{"notes", lim.notes}, {"images", lim.images}, {"files", lim.files}, {"audio", lim.audio},
                {"count", lim.count}};
    json out{{"used", used}, {"limits", limits}};
    if (cfg_.limits.profileBytes > 0) out["limitBytes"] = cfg_.limits.profileBytes;
    // How full the whole store is concerns only whoever runs the server.
    if (isAdmin(p->email, p->role))
      out["database"] = {{"size", db.databaseBytes()}, {"limit", cfg_.limits.serverBytes}};
    return ok(out.dump());
  });
}

Reply Service::adminState(Call &call) {
  requireAdmin(call);
  return ok(adminStateJson(call.db));
}

Reply Service::adminAllow(Call &call) {
  requireAdmin(call);
  // The address is validated before the transaction, so malformed input is refused without
  // touching the store.
  std::string email = emailField(call.body);
  return inTransaction(call.db.conn(), true, [&] {
    call.db.allowEmail(email, nowMs());
    return ok(adminStateJson(call.db));
  });
}

Reply Service::adminUnallow(Call &call) {
  requireAdmin(call);
  std::string email = emailField(call.body);
  // The address's devices are refused from their next call on: the key check
  // reads the list.
  return inTransaction(call.db.conn(), true, [&] {
    call.db.unallowEmail(email, nowMs());
    return ok(adminStateJson(call.db));
  });
}

Reply Service::adminOpen(Call &call) {
  requireAdmin(call);
  auto open = optBool(call.body, "open");
  // A missing or non-boolean "open" is refused rather than read as false.
  if (!open) throw ApiError{400, msg::badRequest};
  return inTransaction(call.db.conn(), true, [&] {
    call.db.setSignUpOpen(*open);
    return ok(adminStateJson(call.db));
  });
}

Reply Service::adminRole(Call &call) {
  requireAdmin(call);
  Storage &db = call.db;
  auto id = optString(call.body, "id", 200);
  if (!id || id->empty()) throw ApiError{400, msg::noProfileGiven};
  auto admin = optBool(call.body, "admin");
  if (!admin) throw ApiError{400, msg::badRequest};
  return inTransaction(db.conn(), true, [&] {
    auto p = db.profile(*id);
    if (!p || p->email.empty()) throw ApiError{404, msg::profileNotFound};
    // The first configured address can never be changed from the app.
    if (!cfg_.adminEmails.empty() && p->email == cfg_.adminEmails.front()) throw ApiError{403, msg::mainAdmin};
    bool configured =
        std::find(cfg_.adminEmails.begin(), cfg_.adminEmails.end(), p->email) != cfg_.adminEmails.end();
    if (*admin) {
      // The stored role depends on whether the address is configured: 0 or -1 for a configured
      // one, 1 or 0 for any other.
      db.setRole(*id, configured ? 0 : 1);
    } else {
      // Demoting the only remaining administrator is refused; the count is taken inside the same
      // transaction as the change.
      if (isAdmin(p->email, p->role) && adminEmails(db).size() <= 1) throw ApiError{409, msg::lastAdmin};
      db.setRole(*id, configured ? -1 : 0);
      // No longer an administrator is not the same as no longer welcome.
      db.allowEmail(p->email, nowMs());
    }
    return ok(adminStateJson(db));
  });
}

Reply Service::adminLimitsGet(Call &call) {
  requireAdmin(call);
  return ok(json{{"limits", limitsInMiB(profileLimits(call.db))}}.dump());
}

// "limits": null clears the stored set so that configuration applies again. An object replaces the
// whole stored set, so a field that is omitted or null falls back to its configured value.
Reply Service::adminLimitsSet(Call &call) {
  requireAdmin(call);
  Storage &db = call.db;
  auto it = call.body.find("limits");
  if (it == call.body.end()) throw ApiError{400, msg::badRequest};
  std::optional<std::string> stored;
  if (!it->is_null()) {
    if (!it->is_object()) throw ApiError{400, msg::badRequest};
    json set = json::object();
    for (auto &f : kLimitFields) {
      auto v = it->find(f.name);
      if (v == it->end() || v->is_null()) continue;
      // Whole numbers only: a field left half-typed is refused, not rounded.
      bool whole = v->is_number_integer() ||
                   (v->is_number_float() && std::isfinite(v->get<double>()) &&
                    v->get<double>() == std::floor(v->get<double>()));
      auto n = whole ? asInt(*v) : std::nullopt;
      // Byte limits may range from 0 to 8,388,608 MiB and the count from 0 to one billion.
      if (!n || *n < 0 || *n > (f.bytes ? kMaxLimitMiB : kMaxLimitCount)) throw ApiError{400, msg::badRequest};
      set[f.name] = *n;
    }
    stored = set.dump();
  }
  return inTransaction(db.conn(), true, [&] {
    db.setStoredLimits(stored);
    // The answer is read back through profileLimits, so it shows the effective merged limits
    // rather than the request as sent.
    return ok(json{{"limits", limitsInMiB(profileLimits(db))}}.dump());
  });
}

}  // namespace quelvo
