// The sync service: every endpoint as a function from (caller, JSON body) to
// an answer, independent of the HTTP library. All state lives in the store.
#pragma once
#include <memory>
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
  Service(Config cfg, Pool &pool);
  Reply handle(const RequestInfo &req);
  // Largest body accepted on `path`.
  int64_t bodyLimit(const std::string &path) const;
  static int64_t nowMs();
  const Config &config() const { return cfg_; }
  // Whether `path` with `method` names an endpoint.
  static bool known(const std::string &method, const std::string &path);

 private:
  struct Caller {
    std::string profileId;
    std::string deviceId;  // empty for the master key
    bool master = false;
  };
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

  Reply route(Conn &c, const RequestInfo &req, const json &body);
  Reply sync(Conn &c, const Caller &who, const json &body);
  Reply filesPut(Conn &c, const Caller &who, const json &body);
  Reply filesGet(Conn &c, const Caller &who, const json &body);
  Reply profileSync(Conn &c, const Caller &who, const json &body);

  Config cfg_;
  Pool &pool_;
  KeySource googleKeys_;
};

}  // namespace quelvo
