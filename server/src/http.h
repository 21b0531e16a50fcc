// The HTTP face of the service: routes, CORS, limits and logging.
#pragma once
#include <httplib.h>

#include "service.h"

namespace quelvo {

void setupHttp(httplib::Server &svr, Service &service);

// httplib listens with a backlog of 5: a burst of devices connecting at once
// would see dropped connections and one-second retries. Listening again on the
// bound socket raises the backlog.
class HttpServer : public httplib::Server {
 public:
  void widenBacklog(int n);
};

}  // namespace quelvo
