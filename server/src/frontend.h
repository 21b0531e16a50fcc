// The network side of the server: one event loop owns every connection and
// reads whole requests under fixed limits and deadlines; only complete
// requests reach the worker threads, which run them through the HTTP layer.
// An idle or slow client therefore costs a socket and a buffer, never a worker.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "http.h"
#include "service.h"

namespace quelvo {

struct FrontendOptions {
  size_t maxHeadBytes = 16 * 1024;  // request line and headers together
  size_t maxHeaders = 64;
  int headTimeoutMs = 10000;       // from a request's first byte to its blank line
  int bodyIdleMs = 20000;          // longest pause while a body arrives
  int bodyTotalMs = 300000;        // a whole body, even one arriving steadily
  int keepAliveMs = 30000;         // idle time between requests
  int writeIdleMs = 30000;         // longest pause while an answer is taken
  size_t maxConnections = 10000;   // lowered to what the descriptor limit allows
  int threads = 8;
};

class Frontend {
 public:
  Frontend(HttpServer &http, Service &service, FrontendOptions opts);
  ~Frontend();
  bool bind(const std::string &host, int port);
  // Serves until stop(); returns once every worker has finished.
  void run();
  // May be called from any thread.
  void stop();

 private:
  struct Impl;
  Impl *impl_;
};

}  // namespace quelvo
