/*
 * Runs the httplib routes on requests that the front end has already read whole, and builds the
 * answers it sends on its own. processBuffered feeds the stored head through an in-memory stream
 * and passes the separately read body and the already checked caller to the route handler through
 * thread-local pointers, set just before process_request and cleared after it. setupHttp installs
 * CORS handling, a single handler that sends every path and method to Service::handle, JSON error
 * and exception replies, and an optional access log.
 */
#include "http.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <iostream>

namespace quelvo {

namespace {

// What the front end read for the request that this thread is running.
thread_local const std::optional<Service::Caller> *admittedCaller = nullptr;
// Null outside processBuffered, in which case the handler copies req.body; when set, the handler
// moves out of it, so the body is used once.
thread_local std::string *admittedBody = nullptr;

// The buffered request as a stream: reads come from it, writes go to the answer.
class BufferedStream : public httplib::Stream {
 public:
  // Holds references only: in, out and peer must outlive the stream, which processBuffered keeps
  // on its own stack.
  BufferedStream(const std::string &in, std::string &out, const std::string &peer, int port)
      : in_(in), out_(out), peer_(peer), port_(port) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  // Copies at most size bytes from where the previous read stopped; once all of in_ has been read
  // it returns 0.
  ssize_t read(char *ptr, size_t size) override {
    size_t n = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  // Never fails or writes short: everything the routes write, status line included, accumulates in
  // the answer buffer.
  ssize_t write(const char *ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string &ip, int &port) const override {
    ip = peer_;
    port = port_;
  }
  void get_local_ip_and_port(std::string &ip, int &port) const override {
    // A fixed value, not the real local address of the connection.
    ip = "127.0.0.1";
    port = 0;
  }
  // Not a socket: nothing may select on it.
  socket_t socket() const override { return 0; }

 private:
  const std::string &in_;
  std::string &out_;
  const std::string &peer_;
  int port_;
  size_t pos_ = 0;
};

}  // namespace

bool HttpServer::processBuffered(const std::string &request, std::string &&body, const std::string &peer, int port,
                                 const std::optional<Service::Caller> &caller, std::string &answer) {
  BufferedStream strm(request, answer, peer, port);
  bool closed = false;
  // Thread-local, so workers running requests at once each see only their own body and caller.
  admittedCaller = &caller;
  admittedBody = &body;
  process_request(strm, false, closed, nullptr);
  admittedCaller = nullptr;
  admittedBody = nullptr;
  // The front end answered "100 Continue" itself when it let the body come.
  static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
  // Only a leading interim answer is dropped, so the client never receives a second one; the final
  // answer after it stays.
  if (answer.compare(0, cont.size(), cont) == 0) answer.erase(0, cont.size());
  // closed is set by process_request when the connection must not be reused, so true means keep it
  // alive.
  return !closed;
}

// Unlisted codes fall back by class: 502 gives "Server Error", 409 gives "Error".
static const char *reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Server Error" : "Error";
  }
}

// Always closes the connection; the CORS headers appear only for a non-empty, allowed origin, and
// Content-Length counts the body's bytes.
std::string plainAnswer(const Config &cfg, int status, const std::string &body, const std::string &origin) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  out += "Content-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n"
         "X-Content-Type-Options: nosniff\r\nConnection: close\r\n";
  if (!origin.empty() && originAllowed(cfg, origin)) out += "Access-Control-Allow-Origin: " + origin + "\r\nVary: Origin\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return out;
}

// With trustProxy and fwd "x, y", rfind finds the comma, last is " y", and the leading space is
// skipped to give "y"; without trustProxy, with an empty header or with a last entry of only
// spaces, the peer is used.
std::string clientAddress(const Config &cfg, const std::string &peer, const std::string &fwd) {
  if (cfg.trustProxy) {
    if (!fwd.empty()) {
      // The proxy appends the address it saw; earlier entries are the client's word.
      size_t comma = fwd.rfind(',');
      std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
      size_t b = last.find_first_not_of(' ');
      if (b != std::string::npos) return last.substr(b);
    }
  }
  return peer;
}

namespace {

void jsonReply(httplib::Response &res, int status, const std::string &body) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

}  // namespace

void setupHttp(httplib::Server &svr, Service &service) {
  const Config &cfg = service.config();
  // The body limit comes from the configured byte limit; the timeouts are in seconds.
  svr.set_payload_max_length(static_cast<size_t>(cfg.limits.bodyBytes));
  svr.set_read_timeout(30, 0);
  svr.set_write_timeout(30, 0);
  svr.set_keep_alive_timeout(5);
  svr.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

  // Runs before routing: an allowed origin gets the CORS headers on every request; a preflight
  // OPTIONS is answered here, 403 when the origin is missing or not allowed, otherwise 204 with
  // the methods and headers, cacheable for 600 seconds, and everything else goes on to the routes.
  svr.set_pre_routing_handler([&cfg](const httplib::Request &req, httplib::Response &res) {
    std::string origin = req.get_header_value("Origin");
    bool allowed = !origin.empty() && originAllowed(cfg, origin);
    if (allowed) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.method == "OPTIONS") {
      if (!allowed) {
        jsonReply(res, 403, json{{"error", msg::badRequest}}.dump());
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
      res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
      res.set_header("Access-Control-Max-Age", "600");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto handler = [&service, &cfg](const httplib::Request &req, httplib::Response &res) {
    // The caller falls back to nullopt when the front end did not set one.
    RequestInfo info{req.method, req.path, admittedBody ? std::move(*admittedBody) : req.body,
                     clientAddress(cfg, req.remote_addr, req.get_header_value("X-Forwarded-For")),
                     req.get_header_value("Authorization")};
    Reply r = service.handle(info, admittedCaller ? *admittedCaller : std::nullopt);
    jsonReply(res, r.status, r.body);
  };
  // Every path goes through the service, which answers unknown ones itself.
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Delete(".*", handler);
  svr.Patch(".*", handler);

  // A body that a handler already set is kept; otherwise the status gets a JSON error, the server
  // message from 500 up and the bad-request message below.
  svr.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (!res.body.empty()) return;
    jsonReply(res, res.status, json{{"error", res.status >= 500 ? msg::serverError : msg::badRequest}}.dump());
  });
  // The message of a std::exception is logged with the path, any other exception silently; the
  // reply is always 500.
  svr.set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (std::exception &e) {
      std::cerr << "error on " << req.path << ": " << e.what() << "\n";
    } catch (...) {
    }
    jsonReply(res, 500, json{{"error", msg::serverError}}.dump());
  });
  if (cfg.accessLog) {
    svr.set_logger([](const httplib::Request &req, const httplib::Response &res) {
      // Paths and statuses only: bodies and headers carry tokens and notes.
      std::cerr << req.remote_addr << " " << req.method << " " << req.path << " " << res.status << "\n";
    });
  }
}

}  // namespace quelvo
