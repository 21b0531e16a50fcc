/*
 * Implements the request layer. A static route table maps method and path to an auth rule, a
 * body-size class and a member handler, and admit and handle use it to screen and then run each
 * request. handle leases a pooled connection, authenticates Bearer routes unless admit already
 * produced a Caller, parses the body and calls the handler. ApiError becomes its status with a
 * JSON error, other exceptions become 500, and a DbError also discards the connection. Device
 * tokens, the master key with failure counting, Google sign-in and the allow rules decide access,
 * and groupWrite batches SQLite full-sync writes into shared commits.
 */
#include "service.h"

#include <algorithm>
#include <iostream>

#include "api_common.h"
#include "crypto.h"

namespace quelvo {

using namespace api;

// ---- the endpoints ---------------------------------------------------------

const std::vector<Service::Route> &Service::routes() {
  using A = Auth;
  using B = BodySize;
  // Fields in order: method, path, auth rule, body-size class, whether parseBody reports
  // surrogates, and handler. The table is built on first call, since a function-local static is
  // initialized once even across threads.
  static const std::vector<Route> table = {
      {"GET", "/version", A::Open, B::Small, false, &Service::version},
      {"GET", "/auth/config", A::Open, B::Small, false, &Service::authConfig},
      {"POST", "/auth/google", A::Open, B::Small, false, &Service::authGoogle},
      {"POST", "/auth/device/start", A::Open, B::Small, false, &Service::deviceStart},
      {"POST", "/auth/device/poll", A::Open, B::Small, false, &Service::devicePoll},
      {"POST", "/auth/device/approve", A::Open, B::Small, false, &Service::deviceApprove},
      {"POST", "/pair/claim", A::Open, B::Small, false, &Service::pairClaim},
      {"POST", "/pair/create", A::Bearer, B::Small, false, &Service::pairCreate},
      {"GET", "/devices", A::Bearer, B::Small, false, &Service::listDevices},
      {"POST", "/devices/revoke", A::Bearer, B::Small, false, &Service::revokeDevice},
      {"GET", "/me", A::Bearer, B::Small, false, &Service::me},
      {"POST", "/profile/delete", A::Bearer, B::Small, false, &Service::deleteProfile},
      {"POST", "/profile/sync", A::Bearer, B::Prefs, false, &Service::profileSync},
      {"GET", "/e2e/keybag", A::Bearer, B::Small, false, &Service::keybag},
      {"POST", "/e2e/enable", A::Bearer, B::Small, false, &Service::e2eEnable},
      {"POST", "/e2e/purge", A::Bearer, B::Small, false, &Service::e2ePurge},
      {"POST", "/sync", A::Bearer, B::Records, true, &Service::sync},
      {"POST", "/files/put", A::Bearer, B::Records, false, &Service::filesPut},
      {"POST", "/files/get", A::Bearer, B::Small, false, &Service::filesGet},
      {"POST", "/versions", A::Bearer, B::Small, false, &Service::listVersions},
      {"POST", "/versions/get", A::Bearer, B::Small, false, &Service::getVersion},
      // A note's text may be as large as LIMIT_NOTE.
      {"POST", "/versions/save", A::Bearer, B::Records, false, &Service::saveVersion},
      // A snapshot's text may be as large as a note; a picture as a file.
      {"POST", "/share/create", A::Bearer, B::Records, false, &Service::shareCreate},
      {"POST", "/share/file", A::Bearer, B::Records, false, &Service::shareFile},
      {"POST", "/share/revoke", A::Bearer, B::Small, false, &Service::shareRevoke},
      {"POST", "/share/get", A::Open, B::Small, false, &Service::shareGet},
      {"GET", "/usage", A::Bearer, B::Small, false, &Service::usage},
      {"GET", "/admin/state", A::Bearer, B::Small, false, &Service::adminState},
      {"POST", "/admin/allow", A::Bearer, B::Small, false, &Service::adminAllow},
      {"POST", "/admin/unallow", A::Bearer, B::Small, false, &Service::adminUnallow},
      {"POST", "/admin/open", A::Bearer, B::Small, false, &Service::adminOpen},
      {"POST", "/admin/role", A::Bearer, B::Small, false, &Service::adminRole},
      {"GET", "/admin/limits", A::Bearer, B::Small, false, &Service::adminLimitsGet},
      {"POST", "/admin/limits", A::Bearer, B::Small, false, &Service::adminLimitsSet},
  };
  return table;
}

// Linear search with an exact, case-sensitive match on both strings; returns null when nothing
// matches.
const Service::Route *Service::find(const std::string &method, const std::string &path) {
  for (const Route &r : routes())
    if (method == r.method && path == r.path) return &r;
  return nullptr;
}

bool Service::known(const std::string &method, const std::string &path) { return find(method, path) != nullptr; }

bool Service::needsBearer(const std::string &method, const std::string &path) {
  const Route *r = find(method, path);
  return r && r->auth == Auth::Bearer;
}

// Records uses bodyBytes. Prefs uses twice prefsBytes plus 65536, so prefsBytes 100000 gives
// 265536. Small falls through to 256 KiB.
int64_t Service::limitOf(BodySize size) const {
  switch (size) {
    case BodySize::Records: return cfg_.limits.bodyBytes;
    case BodySize::Prefs: return cfg_.limits.prefsBytes * 2 + 65536;
    case BodySize::Small: break;
  }
  return 256 * 1024;
}

// Unknown routes get 0, so any non-empty body for them exceeds the limit.
int64_t Service::bodyLimit(const std::string &method, const std::string &path) const {
  const Route *r = find(method, path);
  return r ? limitOf(r->body) : 0;
}

// ---- start and dispatch ----------------------------------------------------

Service::Service(Config cfg, Pool &pool, Clock clock)
    : cfg_(std::move(cfg)), pool_(pool), clock_(std::move(clock)), googleKeys_(cfg_.googleKeys) {
  // One write transaction at startup; a configured master key makes sure the main profile exists.
  auto c = pool_.acquire();
  Storage db(*c);
  inTransaction(*c, true, [&] {
    if (!cfg_.syncToken.empty()) db.ensureProfile(kMainProfile, nowMs());
    // The configured allow list is where the stored one starts; what an
    // administrator removed stays removed.
    for (auto &email : cfg_.allowedEmails) db.seedAllowedEmail(email, nowMs());
  });
}

// A fixed set of lock stripes chosen by hash: the same profile always maps to the same mutex, and
// different profiles may share one.
std::shared_mutex &Service::profileMutex(const std::string &profileId) {
  return profileLocks_[std::hash<std::string>{}(profileId) % profileLocks_.size()];
}

// Striped like profileMutex, keyed by the rate-limit key.
std::mutex &Service::guessMutex(const std::string &key) {
  return guessLocks_[std::hash<std::string>{}(key) % guessLocks_.size()];
}

// Screens a request from its head before the body is read. An unknown route gives 404, a declared
// length above the route's limit gives 413, and a Bearer route is authenticated into caller. A
// Reply is returned only to refuse; nullopt means continue. Open routes never touch the database
// here.
std::optional<Reply> Service::admit(const RequestInfo &head, int64_t declared, std::optional<Caller> &caller) {
  try {
    const Route *route = find(head.method, head.path);
    if (!route) throw ApiError{404, msg::badRequest};
    if (declared > limitOf(route->body)) throw ApiError{413, msg::badRequest};
    if (route->auth != Auth::Bearer) return std::nullopt;
    auto lease = pool_.acquire();
    try {
      Storage db(*lease);
      caller = authenticate(db, head);
    } catch (DbError &) {
      // A connection that raised DbError is kept out of the pool.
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

// The body limit is checked again against the bytes actually received, because admit saw only the
// declared length.
Reply Service::handle(const RequestInfo &req, const std::optional<Caller> &caller) {
  try {
    const Route *route = find(req.method, req.path);
    if (!route) throw ApiError{404, msg::badRequest};
    if (static_cast<int64_t>(req.body.size()) > limitOf(route->body)) throw ApiError{413, msg::badRequest};
    auto lease = pool_.acquire();
    try {
      Storage db(*lease);
      // The key is checked before the body is parsed: a stranger's body costs
      // no more than reading it.
      std::optional<Caller> who = caller;
      // When admit already authenticated, its caller is reused and the token is not checked again.
      if (!who && route->auth == Auth::Bearer) who = authenticate(db, req);
      bool surrogates = false;
      // GET bodies are ignored and replaced by an empty object.
      json body = req.method == "GET" ? json::object()
                                      : parseBody(req.body, route->markSurrogates ? &surrogates : nullptr);
      // Open routes get a null caller pointer, even when a token was sent.
      Call call{db, req, body, route->auth == Auth::Bearer ? &*who : nullptr, surrogates};
      return (this->*route->handler)(call);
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

bool Service::overLimit(Storage &db, const std::string &key) {
  // A key with no record is never over the limit. Otherwise it is blocked while its stored since
  // lies within the last attemptWindowSec seconds and count has reached failedAttempts.
  auto seen = db.attempts(key);
  if (!seen) return false;
  int64_t windowStart = nowMs() - cfg_.limits.attemptWindowSec * 1000;
  return seen->since > windowStart && seen->count >= cfg_.limits.failedAttempts;
}

void Service::recordFailure(Storage &db, const std::string &key) {
  int64_t now = nowMs();
  int64_t windowStart = now - cfg_.limits.attemptWindowSec * 1000;
  // Recorded in its own write transaction, with both the current time and the start of the window
  // passed along.
  inTransaction(db.conn(), true, [&] { db.countFailure(key, now, windowStart); });
}

// ---- authentication --------------------------------------------------------

Service::Caller Service::authenticate(Storage &db, const RequestInfo &req) {
  // Resolves the Authorization header to a Caller. A device token is looked up by its SHA-256 hex
  // and compared again in constant time. Anything else is tried as the master key, under a
  // per-client lock and failure limit. Only this second path counts failures and can answer 429.
  const std::string &h = req.authorization;
  std::string token;
  // Only the exact prefixes "Bearer " and "bearer " are accepted, and something must follow them.
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) token = h.substr(7);
  while (!token.empty() && token.back() == ' ') token.pop_back();
  bool configured = !cfg_.syncToken.empty() || !cfg_.googleClientId.empty();
  // With no key or Google client configured, the answer is 503 instead of 401.
  if (token.empty() || token.size() > 512) {
    if (!configured) throw ApiError{503, msg::notConfigured};
    throw ApiError{401, msg::badKey};
  }
  std::string hash = sha256Hex(token);
  auto device = db.deviceByTokenHash(hash);
  if (device && constantTimeEqual(device->tokenHash, hash)) {
    // An address taken off the allow list loses its devices at once, not
    // when they next sign in. A profile without an address is the master
    // key's, whose devices were paired by its holder.
    if (!device->email.empty() && !admitted(device->email, device->role, device->listed, device->open))
      throw ApiError{401, msg::badKey};
    Caller who{device->profileId, device->id, false};
    int64_t now = nowMs();
    // lastSeen is written at most once a minute per device.
    if (now - device->lastSeen > 60000) {
      inTransaction(db.conn(), true, [&] { db.touchDevice(who.deviceId, now); });
    }
    return who;
  }
  std::string key = "key:" + req.client;
  // The master key is chosen by a person and may be weak: once an address has
  // failed too often it is not even compared.
  std::lock_guard guard(guessMutex(key));
  // The limit check, the comparison and the failure record all run under the same striped lock.
  // Parallel guesses from one client therefore cannot all pass the check before any failure is
  // recorded.
  if (overLimit(db, key)) throw ApiError{429, msg::tooManyFailures};
  if (!cfg_.syncToken.empty() && constantTimeEqual(hash, sha256Hex(cfg_.syncToken))) {
    // The master key's caller has an empty device id and its third flag set.
    return Caller{kMainProfile, "", true};
  }
  recordFailure(db, key);
  if (!configured) throw ApiError{503, msg::notConfigured};
  throw ApiError{401, msg::badKey};
}

std::string Service::createDevice(Storage &db, const std::string &profileId, const std::string &name) {
  // Refused with 403 once the profile holds limits.devices devices. Only the token's hash is
  // stored, and the plain token is returned once.
  if (db.deviceCount(profileId) >= cfg_.limits.devices) throw ApiError{403, msg::tooManyDevices};
  std::string token = randomToken(32);
  db.insertDevice(randomToken(12), profileId, name, sha256Hex(token), nowMs());
  return token;
}

// The first configured admin address is always an administrator. For any other address, a nonzero
// stored role decides: positive means admin, negative means not, even when the address is in the
// configured list. A zero role falls back to that list.
bool Service::isAdmin(const std::string &email, int64_t role) const {
  if (email.empty()) return false;
  // The main administrator is one whatever is stored.
  if (!cfg_.adminEmails.empty() && email == cfg_.adminEmails.front()) return true;
  if (role != 0) return role > 0;
  return std::find(cfg_.adminEmails.begin(), cfg_.adminEmails.end(), email) != cfg_.adminEmails.end();
}

bool Service::admitted(const std::string &email, int64_t role, bool listed, std::optional<bool> open) const {
  // A stored sign-up setting, when present, overrides the configured openSignUp.
  return open.value_or(cfg_.openSignUp) || listed || isAdmin(email, role);
}

bool Service::mayEnter(Storage &db, const std::string &email) {
  // Someone who already has a profile (an administrator may have added them
  // and later changed the list) keeps access only through these rules.
  return admitted(email, db.roleByEmail(email).value_or(0), db.emailListed(email), db.signUpOpen());
}

// Throws 404 if the profile does not exist.
std::string Service::userJson(Storage &db, const std::string &profileId) {
  auto p = db.profile(profileId);
  if (!p) throw ApiError{404, msg::profileNotFound};
  json u{{"id", p->id},
         {"email", p->email},
         {"gname", p->gname},
         {"gphoto", p->gphoto},
         {"admin", isAdmin(p->email, p->role)}};
  return u.dump();
}

// Builds the object by hand, splicing each p.v in as-is, so p.v must already be JSON text. Key
// "theme" with v "\"dark\"" and t 5 gives {"theme":{"v":"dark","t":5}}.
std::string Service::prefsJson(Storage &db, const std::string &profileId) {
  std::string out = "{";
  bool first = true;
  for (auto &p : db.prefs(profileId)) {
    if (!first) out += ",";
    first = false;
    out += jstr(p.key) + ":{\"v\":" + p.v + ",\"t\":" + std::to_string(p.t) + "}";
  }
  return out + "}";
}

GoogleIdentity Service::checkGoogle(Storage &db, const RequestInfo &req, const std::string &idToken) {
  // Without a client id, the answer is 503 when no sign-in method is configured at all, and 400
  // when only the master key is configured.
  if (cfg_.googleClientId.empty()) {
    if (cfg_.syncToken.empty()) throw ApiError{503, msg::notConfigured};
    throw ApiError{400, msg::badRequest};
  }
  std::string key = "signin:" + req.client;
  // Failed token checks are counted per client under a "signin:" key, separate from master-key
  // guesses.
  if (overLimit(db, key)) throw ApiError{429, msg::tooManyFailures};
  auto id = verifyGoogleIdToken(idToken, cfg_.googleClientId, googleKeys_, nowMs() / 1000);
  if (!id) {
    recordFailure(db, key);
    throw ApiError{403, msg::badKey};
  }
  // An address refused by the allow rules gets 403 without counting as a failure.
  if (!mayEnter(db, id->email)) throw ApiError{403, msg::noAccess};
  return *id;
}

std::string Service::profileForIdentity(Storage &db, const GoogleIdentity &id) {
  // The name goes through cutUtf8 with 200, and a picture longer than 2000 bytes is replaced by an
  // empty string.
  std::string gname = cutUtf8(id.name, 200), gphoto = id.picture.size() > 2000 ? "" : id.picture;
  // An existing profile for the address has its name and picture refreshed.
  if (auto existing = db.profileIdByEmail(id.email)) {
    db.setGoogleLook(*existing, gname, gphoto);
    return *existing;
  }
  // New ids are "p" plus the first 24 hex digits of a hash of 16 random bytes, 25 characters in
  // all.
  std::string pid = "p" + sha256Hex(randomBytes(16)).substr(0, 24);
  db.insertProfile(pid, id.email, gname, gphoto, nowMs());
  return pid;
}

// What stops `extraNotes` more bytes of notes or `extraFiles` more bytes of
// files from being stored, or the empty string.
std::string Service::quotaProblem(Storage &db, const std::string &profileId, int64_t extraNotes, int64_t extraFiles) {
  // Returns the first problem found, in this order: free disk minus the extra below minFreeBytes;
  // notes over the profile's notes limit, checked only when notes grow; notes plus files over
  // profileBytes; server total over serverBytes. A limit of 0 or less, or a negative free-space
  // value, skips that check. A zero or negative extra passes at once.
  const Limits &L = cfg_.limits;
  int64_t extra = extraNotes + extraFiles;
  if (extra <= 0) return "";
  int64_t free = db.freeDiskBytes();
  if (free >= 0 && free - extra < L.minFreeBytes) return msg::diskFull;
  int64_t notes = db.recordBytes(profileId);
  int64_t notesLimit = profileLimits(db).notes;
  if (extraNotes > 0 && notesLimit > 0 && notes + extraNotes > notesLimit) return msg::noSpaceNotes;
  if (L.profileBytes > 0 && notes + db.fileBytes(profileId) + extra > L.profileBytes) return msg::profileLimit;
  if (L.serverBytes > 0 && db.serverBytes() + extra > L.serverBytes) return msg::serverLimit;
  return "";
}

// ---- group commit ----------------------------------------------------------

// On SQLite every commit waits for the disk. Writers that arrive while one
// commits are taken together by whichever of them leads next: each runs in a
// savepoint of one transaction (a refusal undoes only its own work), and the
// batch is committed, and waited for, once. PostgreSQL, and SQLite with
// SQLITE_SYNC=normal, run each alone.
void Service::groupWrite(Storage &db, const std::function<void(Storage &)> &fn) {
  // Without a flush per commit there is nothing to share, and handing work
  // to a leader only costs.
  if (db.isPostgres() || !cfg_.sqliteFullSync) {
    // fn runs alone in its own write transaction.
    inTransaction(db.conn(), true, [&] { fn(db); });
    return;
  }
  // job lives on this thread's stack. The leader reads and writes it only while this thread waits,
  // and sets done while holding groupMu_.
  WriteJob job{&fn, nullptr, false};
  std::unique_lock lock(groupMu_);
  groupQueue_.push_back(&job);
  // Each writer either waits for the current leader or becomes the leader. A leader drains the
  // queue, including jobs that arrive while a batch commits, before giving up the role. A waiter
  // wakes either with done set or, if its job is still queued when leadership frees, to lead
  // itself.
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
      // The batch runs on the leader's own connection, with groupMu_ released, so new writers can
      // queue in the meantime.
      runBatch(db, batch);
      lock.lock();
      for (WriteJob *j : batch) j->done = true;
      groupCv_.notify_all();
    }
    groupLeading_ = false;
  }
  lock.unlock();
  // Each writer rethrows only its own job's error.
  if (job.error) std::rethrow_exception(job.error);
}

// Runs every job in one transaction, each inside its own savepoint. A non-database exception
// undoes only that job and is kept in its error. A DbError aborts the whole transaction, which is
// rolled back and retried while marked retry; once retries run out, every job gets that error.
// Errors are cleared at the start of each attempt, because a retry reruns every job.
void Service::runBatch(Storage &db, const std::vector<WriteJob *> &batch) {
  Conn &c = db.conn();
  for (int attempt = 0;; ++attempt) {
    for (WriteJob *j : batch) j->error = nullptr;
    try {
      c.begin(true);
      for (WriteJob *j : batch) {
        db.savepoint();
        try {
          (*j->fn)(db);
          db.releaseSavepoint();
        } catch (DbError &) {
          throw;  // the transaction itself is in doubt
        } catch (...) {
          j->error = std::current_exception();
          db.rollbackToSavepoint();
          db.releaseSavepoint();
        }
      }
      c.commit();
      return;
    } catch (DbError &e) {
      try {
        // A failing rollback is ignored, so the original DbError is the one reported.
        c.rollback();
      } catch (...) {
      }
      // attempt runs from 0 to 4, so there are at most five tries.
      if (e.retry && attempt < 4) continue;
      for (WriteJob *j : batch) j->error = std::current_exception();
      return;
    }
  }
}

}  // namespace quelvo
