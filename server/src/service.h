// The sync service: every endpoint as a function from (caller, JSON body) to
// an answer, independent of the HTTP library. All state lives in the store.
#pragma once
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "clock.h"
#include "config.h"
#include "db.h"
#include "input.h"
#include "jwt.h"
#include "storage.h"

namespace quelvo {

struct Reply {
  int status = 200;
  std::string body;  // JSON text
};

struct RequestInfo {
  std::string method;
  std::string path;
  std::string body;
  std::string client;         // client address, for rate limits
  std::string authorization;  // the Authorization header as sent
};

class Service {
 public:
  struct Caller {
    std::string profileId;
    std::string deviceId;  // empty for the master key
    bool master = false;
  };
  // What a handler gets: the store, the request, its parsed body and, on
  // endpoints that act for a profile, who the key belongs to.
  struct Call {
    Storage &db;
    const RequestInfo &req;
    const json &body;
    const Caller *who;  // set when the route's auth is Bearer
    bool surrogates;    // the body held lone surrogates (marked, not refused)
  };
  enum class Auth { Open, Bearer };
  enum class BodySize { Small, Records, Prefs };
  // One endpoint. The table of these is the only list of endpoints: routing,
  // the check for unknown paths, keys and body limits all read it.
  struct Route {
    const char *method;
    const char *path;
    Auth auth;
    BodySize body;
    // Whether lone surrogates in the body are marked for the handler to
    // refuse record by record, rather than failing the whole request.
    bool markSurrogates;
    Reply (Service::*handler)(Call &);
  };
  static const std::vector<Route> &routes();
  // Limits per profile in bytes (count in notes), the administrator's over
  // the configuration's; 0 = none.
  struct ProfileLimits {
    int64_t notes = 0, images = 0, files = 0, audio = 0, count = 0;
  };
  static const Route *find(const std::string &method, const std::string &path);

  // `clock` gives "now" in milliseconds; tests hand in one they can move.
  Service(Config cfg, Pool &pool, Clock clock = systemClock());
  // `caller`: who `admit` found the request to come from, so that the key is
  // not looked up twice.
  Reply handle(const RequestInfo &req, const std::optional<Caller> &caller = std::nullopt);
  // Decides from the request line and headers alone, before any of the body
  // is read: an unknown path, a declared length over the limit or a bad key
  // gives the answer to send. `declared` is the Content-Length, or -1.
  std::optional<Reply> admit(const RequestInfo &head, int64_t declared, std::optional<Caller> &caller);
  // Whether the endpoint acts for the profile of a bearer key.
  static bool needsBearer(const std::string &method, const std::string &path);
  // Largest body accepted by the endpoint; 0 for an unknown one.
  int64_t bodyLimit(const std::string &method, const std::string &path) const;
  int64_t nowMs() const { return clock_(); }
  const Config &config() const { return cfg_; }
  // Whether `path` with `method` names an endpoint.
  static bool known(const std::string &method, const std::string &path);

 private:
  int64_t limitOf(BodySize size) const;

  // ---- shared by the handlers
  Caller authenticate(Storage &db, const RequestInfo &req);
  bool overLimit(Storage &db, const std::string &key);
  void recordFailure(Storage &db, const std::string &key);
  std::string createDevice(Storage &db, const std::string &profileId, const std::string &name);
  std::string userJson(Storage &db, const std::string &profileId);
  std::string prefsJson(Storage &db, const std::string &profileId);
  // `role`: the profile's role set on this server (Storage::Profile::role).
  bool isAdmin(const std::string &email, int64_t role) const;
  // Whether the address may use this server: an administrator, one on the
  // allow list, or anyone while sign-up is open. `open` is the stored switch.
  bool admitted(const std::string &email, int64_t role, bool listed, std::optional<bool> open) const;
  bool mayEnter(Storage &db, const std::string &email);
  ProfileLimits profileLimits(Storage &db);
  // The caller's profile when it belongs to an administrator; throws otherwise.
  Storage::Profile requireAdmin(Call &call);
  std::string adminStateJson(Storage &db);
  // The administrators' addresses: the main one first, then the others of
  // the configuration, then those made administrators here.
  std::vector<std::string> adminEmails(Storage &db);
  std::string profileForIdentity(Storage &db, const GoogleIdentity &id);
  GoogleIdentity checkGoogle(Storage &db, const RequestInfo &req, const std::string &idToken);
  std::string quotaProblem(Storage &db, const std::string &profileId, int64_t extraNotes, int64_t extraFiles);

  // ---- handlers, one file per group
  // api_auth.cpp: what a device asks before it has a key, and getting one
  Reply version(Call &call);
  Reply authConfig(Call &call);
  Reply authGoogle(Call &call);
  Reply deviceStart(Call &call);
  Reply devicePoll(Call &call);
  Reply deviceApprove(Call &call);
  // api_devices.cpp: pairing and the profile's devices
  Reply pairCreate(Call &call);
  Reply pairClaim(Call &call);
  Reply listDevices(Call &call);
  Reply revokeDevice(Call &call);
  // api_profile.cpp: the account, its settings and its encryption
  Reply me(Call &call);
  Reply deleteProfile(Call &call);
  Reply profileSync(Call &call);
  Reply keybag(Call &call);
  Reply e2eEnable(Call &call);
  Reply e2ePurge(Call &call);
  // api_sync.cpp
  Reply sync(Call &call);
  // api_files.cpp
  Reply filesPut(Call &call);
  Reply filesGet(Call &call);
  // api_share.cpp: read-only share links
  Reply shareCreate(Call &call);
  Reply shareFile(Call &call);
  Reply shareRevoke(Call &call);
  Reply shareGet(Call &call);
  // api_admin.cpp: usage, who may sign in, roles and limits
  Reply usage(Call &call);
  Reply adminState(Call &call);
  Reply adminAllow(Call &call);
  Reply adminUnallow(Call &call);
  Reply adminOpen(Call &call);
  Reply adminRole(Call &call);
  Reply adminLimitsGet(Call &call);
  Reply adminLimitsSet(Call &call);
  // api_versions.cpp: earlier texts of a plain note
  Reply listVersions(Call &call);
  Reply getVersion(Call &call);
  Reply saveVersion(Call &call);
  // Keeps `text` as the newest earlier text of the note, within the limits
  // of the history; inside the caller's write transaction.
  void keepVersion(Storage &db, const std::string &profileId, const std::string &noteId, const std::string &title,
                   const std::string &text, int64_t saved);
  // What /sync is about to replace: the earlier texts of these notes are kept.
  void keepReplacedTexts(Storage &db, const std::string &profileId, const std::vector<const NoteRecord *> &notes,
                         const Storage::Versions &stored, int64_t saved);

  struct WriteJob {
    const std::function<void(Storage &)> *fn;
    std::exception_ptr error;
    bool done;
  };
  // Runs `fn` in a write transaction, sharing the commit with writers that
  // arrive meanwhile (SQLite); returns once it is on disk.
  void groupWrite(Storage &db, const std::function<void(Storage &)> &fn);
  void runBatch(Storage &db, const std::vector<WriteJob *> &batch);
  // Orders the /sync calls of one profile on SQLite: writers alone, readers
  // together.
  std::shared_mutex &profileMutex(const std::string &profileId);
  // Makes "is this address over its limit, compare, count the failure" one
  // step, so that concurrent guesses cannot all pass the check at once.
  std::mutex &guessMutex(const std::string &key);

  Config cfg_;
  Pool &pool_;
  Clock clock_;
  KeySource googleKeys_;
  std::array<std::shared_mutex, 64> profileLocks_;
  std::array<std::mutex, 16> guessLocks_;
  std::mutex groupMu_;
  std::condition_variable groupCv_;
  std::vector<WriteJob *> groupQueue_;
  bool groupLeading_ = false;
};

}  // namespace quelvo
