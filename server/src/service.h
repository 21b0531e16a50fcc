// The sync service: every endpoint as a function from (caller, JSON body) to
// an answer, independent of the HTTP library. All state lives in the store.
#pragma once
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "config.h"
#include "db.h"
#include "input.h"
#include "jwt.h"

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
  Service(Config cfg, Pool &pool);
  // `caller`: who `admit` found the request to come from, so that the key is
  // not looked up twice.
  Reply handle(const RequestInfo &req, const std::optional<Caller> &caller = std::nullopt);
  // Decides from the request line and headers alone, before any of the body
  // is read: an unknown path, a declared length over the limit or a bad key
  // gives the answer to send. `declared` is the Content-Length, or -1.
  std::optional<Reply> admit(const RequestInfo &head, int64_t declared, std::optional<Caller> &caller);
  // Whether the endpoint acts for the profile of a bearer key.
  static bool needsBearer(const std::string &method, const std::string &path);
  // Largest body accepted on `path`.
  int64_t bodyLimit(const std::string &path) const;
  static int64_t nowMs();
  const Config &config() const { return cfg_; }
  // Whether `path` with `method` names an endpoint.
  static bool known(const std::string &method, const std::string &path);

 private:
  Caller authenticate(Conn &c, const RequestInfo &req);
  bool overLimit(Conn &c, const std::string &key);
  void recordFailure(Conn &c, const std::string &key);
  std::string createDevice(Conn &c, const std::string &profileId, const std::string &name);
  std::string userJson(Conn &c, const std::string &profileId);
  std::string prefsJson(Conn &c, const std::string &profileId);
  bool isAdmin(const std::string &email, bool flag) const;
  bool mayEnter(Conn &c, const std::string &email);
  std::string profileForIdentity(Conn &c, const GoogleIdentity &id);
  GoogleIdentity checkGoogle(Conn &c, const RequestInfo &req, const std::string &idToken);
  std::string quotaProblem(Conn &c, const std::string &profileId, int64_t extraNotes, int64_t extraFiles);

  Reply route(Conn &c, const RequestInfo &req, const json &body, const std::optional<Caller> &who, bool surrogates);
  Reply sync(Conn &c, const Caller &who, const json &body, bool surrogates);
  struct WriteJob {
    const std::function<void(Conn &)> *fn;
    std::exception_ptr error;
    bool done;
  };
  // Runs `fn` in a write transaction, sharing the commit with writers that
  // arrive meanwhile (SQLite); returns once it is on disk.
  void groupWrite(Conn &c, const std::function<void(Conn &)> &fn);
  void runBatch(Conn &c, const std::vector<WriteJob *> &batch);
  // Orders the /sync calls of one profile on SQLite: writers alone, readers
  // together.
  std::shared_mutex &profileMutex(const std::string &profileId);
  // Makes "is this address over its limit, compare, count the failure" one
  // step, so that concurrent guesses cannot all pass the check at once.
  std::mutex &guessMutex(const std::string &key);
  Reply filesPut(Conn &c, const Caller &who, const json &body);
  Reply filesGet(Conn &c, const Caller &who, const json &body);
  Reply profileSync(Conn &c, const Caller &who, const json &body);

  Config cfg_;
  Pool &pool_;
  KeySource googleKeys_;
  std::array<std::shared_mutex, 64> profileLocks_;
  std::array<std::mutex, 16> guessLocks_;
  std::mutex groupMu_;
  std::condition_variable groupCv_;
  std::vector<WriteJob *> groupQueue_;
  bool groupLeading_ = false;
};

}  // namespace quelvo
