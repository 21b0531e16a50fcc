// The HTTP face of the service: routes, CORS, limits and logging.
#pragma once
#include <httplib.h>

#include "service.h"

namespace quelvo {

void setupHttp(httplib::Server &svr, Service &service);

// The address rate limits count: the peer, or with TRUST_PROXY the last
// entry of X-Forwarded-For.
std::string clientAddress(const Config &cfg, const std::string &peer, const std::string &forwardedFor);

// A whole answer written without the routes, for requests refused before
// their body is read; the connection is closed after it.
std::string plainAnswer(const Config &cfg, int status, const std::string &body, const std::string &origin);

// The routes run on requests that the front end has read whole: httplib
// parses the buffered bytes and writes its answer into a buffer.
class HttpServer : public httplib::Server {
 public:
  // `request`: request line and headers (with no body); `body`: the body
  // read for it; `caller`: who the key was found to belong to when it was
  // checked before the body was read. Returns false when the client asked to
  // close the connection.
  bool processBuffered(const std::string &request, std::string &&body, const std::string &peer, int port,
                       const std::optional<Service::Caller> &caller, std::string &answer);
};

}  // namespace quelvo
