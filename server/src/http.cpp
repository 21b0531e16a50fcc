#include "http.h"

#include <sys/socket.h>

#include <chrono>
#include <iostream>

namespace quelvo {

namespace {

std::string clientAddress(const Config &cfg, const httplib::Request &req) {
  if (cfg.trustProxy) {
    std::string fwd = req.get_header_value("X-Forwarded-For");
    if (!fwd.empty()) {
      // The proxy appends the address it saw; earlier entries are the client's word.
      size_t comma = fwd.rfind(',');
      std::string last = comma == std::string::npos ? fwd : fwd.substr(comma + 1);
      size_t b = last.find_first_not_of(' ');
      if (b != std::string::npos) return last.substr(b);
    }
  }
  return req.remote_addr;
}

void jsonReply(httplib::Response &res, int status, const std::string &body) {
  res.status = status;
  res.set_content(body, "application/json; charset=utf-8");
}

}  // namespace

void HttpServer::widenBacklog(int n) { ::listen(svr_sock_, n); }

void setupHttp(httplib::Server &svr, Service &service) {
  const Config &cfg = service.config();
  svr.set_payload_max_length(static_cast<size_t>(cfg.limits.bodyBytes));
  svr.set_read_timeout(30, 0);
  svr.set_write_timeout(30, 0);
  svr.set_keep_alive_timeout(5);
  svr.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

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
    RequestInfo info{req.method, req.path, req.body, clientAddress(cfg, req), req.get_header_value("Authorization")};
    Reply r = service.handle(info);
    jsonReply(res, r.status, r.body);
  };
  // Every path goes through the service, which answers unknown ones itself.
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Delete(".*", handler);
  svr.Patch(".*", handler);

  svr.set_error_handler([](const httplib::Request &, httplib::Response &res) {
    if (!res.body.empty()) return;
    jsonReply(res, res.status, json{{"error", res.status >= 500 ? msg::serverError : msg::badRequest}}.dump());
  });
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
