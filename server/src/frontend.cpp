#include "frontend.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quelvo {

namespace {

int64_t nowMono() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool iequals(const std::string &a, const char *b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool tokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Workers run complete requests (and key checks) handed over by the loop.
class Workers {
 public:
  explicit Workers(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Workers() { join(); }
  void post(std::function<void()> fn) {
    {
      std::lock_guard g(mu_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }
  void join() {
    {
      std::lock_guard g(mu_);
      done_ = true;
    }
    cv_.notify_all();
    for (auto &t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return done_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};

enum class State { Head, Admitting, Body, Working, Writing, Draining };

struct Client {
  int fd = -1;
  std::string peer;
  int port = 0;
  State state = State::Head;
  std::string in;       // received bytes not yet taken by a request
  size_t scanned = 0;   // how far `in` was searched for the end of the head
  int64_t deadline = 0;
  int64_t bodyDeadline = 0;
  uint32_t events = 0;  // what epoll watches for

  // The request being read.
  std::string method, path, origin, authorization, forwardedFor;
  size_t headEnd = 0;
  bool chunked = false;
  int64_t length = 0;
  int64_t limit = 0;
  bool expectContinue = false;
  std::string head;      // request line and headers as they will be passed on
  std::string body;      // a chunked body, decoded so far
  size_t chunkPos = 0;   // where decoding stopped in `in`
  int64_t chunkLeft = -1;  // bytes left in the current chunk; -1: a size line is next
  bool trailers = false;
  std::optional<Service::Caller> caller;

  std::string out;
  size_t outPos = 0;
  bool closeAfter = false;
  int64_t drained = 0;
};

}  // namespace

struct Frontend::Impl {
  HttpServer &http;
  Service &service;
  FrontendOptions opt;
  int listenFd = -1;
  int epollFd = -1;
  int wakeFd = -1;
  std::atomic<bool> stopping{false};
  std::unordered_map<uint64_t, Client> clients;
  uint64_t nextId = 2;  // 0: the listening socket, 1: the wake-up descriptor
  std::mutex doneMu;
  struct Done {
    uint64_t id;
    bool admitted;  // a key check (true) or a whole request (false)
    int status;     // key check: 0 when the body may be read, else the refusal
    std::string answer;  // key check: the refusal's body; request: the whole answer
    std::optional<Service::Caller> caller;
    bool keepAlive;
  };
  std::vector<Done> done;
  Workers *workers = nullptr;

  Impl(HttpServer &h, Service &s, FrontendOptions o) : http(h), service(s), opt(o) {}

  void watch(uint64_t id, Client &c, uint32_t ev) {
    if (c.events == ev) return;
    epoll_event e{};
    e.events = ev;
    e.data.u64 = id;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &e);
    c.events = ev;
  }

  void close(uint64_t id) {
    auto it = clients.find(id);
    if (it == clients.end()) return;
    epoll_ctl(epollFd, EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    clients.erase(it);
  }

  void finish(uint64_t id, Client &c) {
    // Answers are finished here; handlers never see the socket.
    c.state = State::Writing;
    c.deadline = nowMono() + opt.writeIdleMs;
    flush(id, c);
  }

  // Refuses the request being read with `status` and closes the connection
  // once the answer is out: its body (if any) is never read.
  void refuse(uint64_t id, Client &c, int status, const char *message) {
    std::string body = json{{"error", message}}.dump();
    c.out = plainAnswer(service.config(), status, body, c.origin);
    c.outPos = 0;
    c.closeAfter = true;
    if (service.config().accessLog)
      std::cerr << c.peer << " " << c.method << " " << c.path << " " << status << "\n";
    finish(id, c);
  }

  void flush(uint64_t id, Client &c) {
    while (c.outPos < c.out.size()) {
      ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
      if (n > 0) {
        c.outPos += static_cast<size_t>(n);
        c.deadline = nowMono() + opt.writeIdleMs;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        watch(id, c, EPOLLOUT);
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      close(id);
      return;
    }
    if (c.closeAfter) {
      // The client may still be sending the body it was refused. Closing now
      // would reset the connection and lose the answer: read and drop what
      // comes for a little while first.
      ::shutdown(c.fd, SHUT_WR);
      c.state = State::Draining;
      c.in.clear();
      c.in.shrink_to_fit();
      c.drained = 0;
      c.deadline = nowMono() + 5000;
      watch(id, c, EPOLLIN | EPOLLRDHUP);
      return;
    }
    // Ready for the next request on this connection. An idle connection keeps
    // no large buffer from its last request.
    c.out.clear();
    c.out.shrink_to_fit();
    if (c.in.capacity() > 65536 && c.in.size() < 65536) c.in.shrink_to_fit();
    c.outPos = 0;
    c.state = State::Head;
    c.scanned = 0;
    c.body.clear();
    c.caller.reset();
    c.deadline = nowMono() + (c.in.empty() ? opt.keepAliveMs : opt.headTimeoutMs);
    watch(id, c, EPOLLIN | EPOLLRDHUP);
    if (!c.in.empty()) advance(id, c);
  }

  void accept() {
    for (;;) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // EAGAIN, or out of descriptors: try again on the next event
      }
      if (clients.size() >= opt.maxConnections) {
        ::close(fd);
        continue;
      }
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char ip[INET6_ADDRSTRLEN] = {0};
      int port = 0;
      if (addr.ss_family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, ip, sizeof ip);
        port = ntohs(a->sin_port);
      } else if (addr.ss_family == AF_INET6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, ip, sizeof ip);
        port = ntohs(a->sin6_port);
      }
      uint64_t id = nextId++;
      Client &c = clients[id];
      c.fd = fd;
      c.peer = ip;
      c.port = port;
      c.deadline = nowMono() + opt.headTimeoutMs;
      epoll_event e{};
      e.events = EPOLLIN | EPOLLRDHUP;
      e.data.u64 = id;
      epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &e);
      c.events = e.events;
    }
  }

  void drain(uint64_t id, Client &c) {
    char buf[65536];
    for (int rounds = 0;; ++rounds) {
      if (rounds == 64) return;  // the rest on the next turn of the loop
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.drained += n;
        if (c.drained > (256ll << 20)) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      break;  // the client is done, or gone
    }
    close(id);
  }

  void readable(uint64_t id, Client &c) {
    char buf[65536];
    bool first = c.in.empty() && c.state == State::Head;
    for (int rounds = 0; rounds < 16; ++rounds) {
      ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, static_cast<size_t>(n));
        if (first) {
          c.deadline = nowMono() + opt.headTimeoutMs;
          first = false;
        }
        if (c.state == State::Body) c.deadline = std::min(c.bodyDeadline, nowMono() + opt.bodyIdleMs);
        // Never buffer far beyond what the request being read may need.
        if (c.state == State::Head && c.in.size() > opt.maxHeadBytes + 4) break;
        if (c.state == State::Body && !c.chunked &&
            static_cast<int64_t>(c.in.size()) >= static_cast<int64_t>(c.headEnd) + c.length)
          break;
        if (static_cast<int64_t>(c.in.size()) > c.limit + static_cast<int64_t>(opt.maxHeadBytes) * 4 + 65536 &&
            c.state == State::Body)
          break;
        continue;
      }
      if (n == 0) {
        close(id);
        return;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      close(id);
      return;
    }
    advance(id, c);
  }

  // Reads as far as the buffered bytes allow.
  void advance(uint64_t id, Client &c) {
    if (c.state == State::Head) {
      // Blank lines before a request are allowed and skipped.
      size_t lead = 0;
      while (lead + 1 < c.in.size() && c.in[lead] == '\r' && c.in[lead + 1] == '\n') lead += 2;
      if (lead) {
        c.in.erase(0, lead);
        c.scanned = 0;
      }
      size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
      size_t end = c.in.find("\r\n\r\n", from);
      if (end == std::string::npos) {
        c.scanned = c.in.size();
        if (c.in.size() > opt.maxHeadBytes) refuse(id, c, 431, msg::badRequest);
        return;
      }
      if (end + 4 > opt.maxHeadBytes) {
        refuse(id, c, 431, msg::badRequest);
        return;
      }
      if (!parseHead(id, c, end)) return;
    }
    if (c.state == State::Body) readBody(id, c);
  }

  bool parseHead(uint64_t id, Client &c, size_t end) {
    c.headEnd = end + 4;
    c.method.clear();
    c.path.clear();
    c.origin.clear();
    c.authorization.clear();
    c.forwardedFor.clear();
    c.chunked = false;
    c.length = 0;
    c.expectContinue = false;
    size_t lineEnd = c.in.find("\r\n");
    std::string line = c.in.substr(0, lineEnd);
    size_t s1 = line.find(' '), s2 = line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1 || line.compare(s2 + 1, 7, "HTTP/1.") != 0) {
      refuse(id, c, 400, msg::badRequest);
      return false;
    }
    c.method = line.substr(0, s1);
    std::string target = line.substr(s1 + 1, s2 - s1 - 1);
    c.path = target.substr(0, target.find('?'));
    std::string head = line + "\r\n";
    size_t count = 0;
    bool sawLength = false, sawEncoding = false;
    for (size_t pos = lineEnd + 2; pos < end + 2;) {
      size_t e = c.in.find("\r\n", pos);
      std::string h = c.in.substr(pos, e - pos);
      pos = e + 2;
      if (++count > opt.maxHeaders) {
        refuse(id, c, 431, msg::badRequest);
        return false;
      }
      size_t colon = h.find(':');
      // No folded lines, no space before the colon, no control characters.
      if (colon == std::string::npos || colon == 0 ||
          !std::all_of(h.begin(), h.begin() + static_cast<long>(colon), tokenChar) ||
          std::any_of(h.begin(), h.end(), [](char ch) { return ch == '\0' || ch == '\r' || ch == '\n'; })) {
        refuse(id, c, 400, msg::badRequest);
        return false;
      }
      std::string name = h.substr(0, colon), value = trim(h.substr(colon + 1));
      if (iequals(name, "Content-Length")) {
        if (value.empty() || value.size() > 15 || !std::all_of(value.begin(), value.end(), ::isdigit) ||
            (sawLength && std::stoll(value) != c.length)) {
          refuse(id, c, 400, msg::badRequest);
          return false;
        }
        c.length = std::stoll(value);
        sawLength = true;
        continue;  // written again below, as the length of the body passed on
      }
      if (iequals(name, "Transfer-Encoding")) {
        if (!iequals(value, "chunked") || sawEncoding) {
          refuse(id, c, 501, msg::badRequest);
          return false;
        }
        c.chunked = true;
        sawEncoding = true;
        continue;
      }
      if (iequals(name, "Expect")) {
        if (!iequals(value, "100-continue")) {
          refuse(id, c, 417, msg::badRequest);
          return false;
        }
        c.expectContinue = true;
        continue;
      }
      if (iequals(name, "Origin")) c.origin = value;
      else if (iequals(name, "Authorization")) c.authorization = value;
      else if (iequals(name, "X-Forwarded-For")) c.forwardedFor = value;
      head += h + "\r\n";
    }
    // A length and a chunked body together are how requests are smuggled
    // past proxies.
    if (sawLength && sawEncoding) {
      refuse(id, c, 400, msg::badRequest);
      return false;
    }
    c.head = std::move(head);
    c.in.erase(0, c.headEnd);
    c.headEnd = 0;
    c.scanned = 0;
    c.body.clear();
    c.chunkPos = 0;
    c.chunkLeft = -1;
    c.trailers = false;
    bool hasBody = c.chunked || c.length > 0;
    c.limit = service.bodyLimit(c.method, c.path);
    if (!hasBody) {
      dispatch(id, c);
      return false;
    }
    if (!Service::known(c.method, c.path)) {
      refuse(id, c, 404, msg::badRequest);
      return false;
    }
    if (!c.chunked && c.length > c.limit) {
      refuse(id, c, 413, msg::badRequest);
      return false;
    }
    int64_t now = nowMono();
    c.bodyDeadline = now + opt.bodyTotalMs;
    if (Service::needsBearer(c.method, c.path)) {
      // The key is checked before a byte of the body is read.
      c.state = State::Admitting;
      c.deadline = INT64_MAX;
      watch(id, c, 0);
      RequestInfo info{c.method, c.path, "", clientAddress(service.config(), c.peer, c.forwardedFor),
                       c.authorization};
      int64_t declared = c.chunked ? -1 : c.length;
      workers->post([this, id, info, declared] {
        std::optional<Service::Caller> caller;
        auto refusal = service.admit(info, declared, caller);
        complete(Done{id, true, refusal ? refusal->status : 0, refusal ? refusal->body : std::string(), caller, true});
      });
      return false;
    }
    startBody(id, c);
    return c.state == State::Body;
  }

  void startBody(uint64_t id, Client &c) {
    if (c.expectContinue) {
      static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
      // Small enough for any socket buffer; a failure shows on the next read.
      (void)::send(c.fd, cont, sizeof cont - 1, MSG_NOSIGNAL);
    }
    c.state = State::Body;
    c.deadline = std::min(c.bodyDeadline, nowMono() + opt.bodyIdleMs);
    watch(id, c, EPOLLIN | EPOLLRDHUP);
  }

  void readBody(uint64_t id, Client &c) {
    if (!c.chunked) {
      if (static_cast<int64_t>(c.in.size()) < c.length) return;
      if (static_cast<int64_t>(c.in.size()) == c.length) {
        c.body = std::move(c.in);  // the usual case: nothing follows the body
        c.in.clear();
      } else {
        c.body = c.in.substr(0, static_cast<size_t>(c.length));
        c.in.erase(0, static_cast<size_t>(c.length));
      }
      dispatch(id, c);
      return;
    }
    // Chunked: decode what has arrived, never holding more than the limit.
    while (true) {
      if (c.trailers) {
        size_t e = c.in.find("\r\n", c.chunkPos);
        if (e == std::string::npos) {
          if (c.in.size() - c.chunkPos > opt.maxHeadBytes) refuse(id, c, 431, msg::badRequest);
          break;
        }
        bool last = e == c.chunkPos;
        c.chunkPos = e + 2;
        if (last) {
          c.in.erase(0, c.chunkPos);
          c.chunkPos = 0;
          dispatch(id, c);
          return;
        }
        continue;
      }
      if (c.chunkLeft < 0) {
        size_t e = c.in.find("\r\n", c.chunkPos);
        if (e == std::string::npos) {
          if (c.in.size() - c.chunkPos > 1024) refuse(id, c, 400, msg::badRequest);
          break;
        }
        std::string sizeLine = c.in.substr(c.chunkPos, e - c.chunkPos);
        sizeLine = trim(sizeLine.substr(0, sizeLine.find(';')));
        if (sizeLine.empty() || sizeLine.size() > 15 ||
            !std::all_of(sizeLine.begin(), sizeLine.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); })) {
          refuse(id, c, 400, msg::badRequest);
          return;
        }
        c.chunkLeft = std::stoll(sizeLine, nullptr, 16);
        c.chunkPos = e + 2;
        if (static_cast<int64_t>(c.body.size()) + c.chunkLeft > c.limit) {
          refuse(id, c, 413, msg::badRequest);
          return;
        }
        if (c.chunkLeft == 0) {
          c.trailers = true;
          continue;
        }
      }
      // The chunk's data and its closing CRLF.
      size_t have = c.in.size() - c.chunkPos;
      if (have == 0) break;
      size_t take = std::min(have, static_cast<size_t>(c.chunkLeft));
      c.body.append(c.in, c.chunkPos, take);
      c.chunkPos += take;
      c.chunkLeft -= static_cast<int64_t>(take);
      if (c.chunkLeft > 0) break;
      if (c.in.size() - c.chunkPos < 2) {
        c.chunkLeft = 0;  // wait for the CRLF
        if (c.in.size() - c.chunkPos == 0) break;
      }
      if (c.in.size() - c.chunkPos < 2) break;
      if (c.in.compare(c.chunkPos, 2, "\r\n") != 0) {
        refuse(id, c, 400, msg::badRequest);
        return;
      }
      c.chunkPos += 2;
      c.chunkLeft = -1;
    }
    // Decoded bytes need not be kept twice.
    if (c.chunkPos > 65536) {
      c.in.erase(0, c.chunkPos);
      c.chunkPos = 0;
    }
  }

  // The request is whole: a worker runs it through the routes.
  void dispatch(uint64_t id, Client &c) {
    c.state = State::Working;
    c.deadline = INT64_MAX;
    watch(id, c, 0);
    // httplib parses the request line and headers; the body goes to the
    // handler beside them, so that a large one is not copied again.
    std::string request = std::move(c.head);
    request += "Content-Length: 0\r\n\r\n";
    auto body = std::make_shared<std::string>(std::move(c.body));
    c.body = std::string();
    std::string peer = c.peer;
    int port = c.port;
    auto caller = c.caller;
    workers->post([this, id, request = std::move(request), body, peer, port, caller] {
      std::string answer;
      size_t size = body->size();
      bool keep = http.processBuffered(request, std::move(*body), peer, port, caller, answer);
      // A large body leaves its parsed copy's pages with the allocator; give
      // them back rather than keep them resident until the next large one.
      if (size + answer.size() > (1u << 20)) malloc_trim(0);
      complete(Done{id, false, 0, std::move(answer), std::nullopt, keep});
    });
  }

  void complete(Done d) {
    {
      std::lock_guard g(doneMu);
      done.push_back(std::move(d));
    }
    uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
  }

  void completions() {
    uint64_t n;
    (void)!::read(wakeFd, &n, sizeof n);
    std::vector<Done> batch;
    {
      std::lock_guard g(doneMu);
      batch.swap(done);
    }
    for (auto &d : batch) {
      auto it = clients.find(d.id);
      if (it == clients.end()) continue;
      Client &c = it->second;
      if (d.admitted) {
        if (d.status) {
          c.out = plainAnswer(service.config(), d.status, d.answer, c.origin);
          c.outPos = 0;
          c.closeAfter = true;
          if (service.config().accessLog)
            std::cerr << c.peer << " " << c.method << " " << c.path << " " << d.status << "\n";
          finish(d.id, c);
          continue;
        }
        c.caller = d.caller;
        startBody(d.id, c);
        advance(d.id, c);
        continue;
      }
      c.out = std::move(d.answer);
      c.outPos = 0;
      c.closeAfter = !d.keepAlive;
      finish(d.id, c);
    }
  }

  void expire() {
    int64_t now = nowMono();
    std::vector<uint64_t> late;
    for (auto &[id, c] : clients)
      if (c.deadline <= now) late.push_back(id);
    for (uint64_t id : late) {
      Client &c = clients[id];
      // A request cut off mid-way is told why; an idle connection just closes.
      if ((c.state == State::Head && !c.in.empty()) || c.state == State::Body) {
        c.out = plainAnswer(service.config(), 408, json{{"error", msg::badRequest}}.dump(), c.origin);
        c.outPos = 0;
        c.closeAfter = true;
        c.state = State::Writing;
        c.deadline = now + 1000;
        (void)::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      close(id);
    }
  }
};

Frontend::Frontend(HttpServer &http, Service &service, FrontendOptions opts) : impl_(new Impl(http, service, opts)) {
  // Every connection is a descriptor: allow as many as the system lets us.
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
    size_t usable = rl.rlim_cur > 128 ? static_cast<size_t>(rl.rlim_cur) - 96 : 32;
    impl_->opt.maxConnections = std::min(impl_->opt.maxConnections, usable);
  }
}

Frontend::~Frontend() {
  if (impl_->listenFd >= 0) ::close(impl_->listenFd);
  if (impl_->epollFd >= 0) ::close(impl_->epollFd);
  if (impl_->wakeFd >= 0) ::close(impl_->wakeFd);
  delete impl_;
}

bool Frontend::bind(const std::string &host, int port) {
  addrinfo hints{}, *res = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return false;
  int fd = -1;
  for (addrinfo *a = res; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) break;
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return false;
  impl_->listenFd = fd;
  return true;
}

void Frontend::stop() {
  impl_->stopping = true;
  if (impl_->wakeFd >= 0) {
    uint64_t one = 1;
    (void)!::write(impl_->wakeFd, &one, sizeof one);
  }
}

void Frontend::run() {
  Impl &m = *impl_;
  m.epollFd = epoll_create1(EPOLL_CLOEXEC);
  m.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = 0;
  epoll_ctl(m.epollFd, EPOLL_CTL_ADD, m.listenFd, &e);
  e.data.u64 = 1;
  epoll_ctl(m.epollFd, EPOLL_CTL_ADD, m.wakeFd, &e);
  Workers workers(m.opt.threads);
  m.workers = &workers;
  std::vector<epoll_event> events(256);
  int64_t nextSweep = nowMono() + 250;
  while (!m.stopping) {
    int n = epoll_wait(m.epollFd, events.data(), static_cast<int>(events.size()), 250);
    for (int i = 0; i < n; ++i) {
      uint64_t id = events[i].data.u64;
      if (id == 0) {
        m.accept();
        continue;
      }
      if (id == 1) {
        m.completions();
        continue;
      }
      auto it = m.clients.find(id);
      if (it == m.clients.end()) continue;
      Client &c = it->second;
      uint32_t ev = events[i].events;
      if (c.state == State::Draining) {
        m.drain(id, c);
      } else if (c.state == State::Writing && (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
        m.flush(id, c);
      } else if ((c.state == State::Head || c.state == State::Body) && (ev & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) {
        m.readable(id, c);
      }
    }
    if (nowMono() >= nextSweep) {
      m.expire();
      nextSweep = nowMono() + 250;
    }
  }
  // Requests under way finish before the store goes away.
  workers.join();
  m.workers = nullptr;
  std::vector<uint64_t> ids;
  for (auto &[id, c] : m.clients) ids.push_back(id);
  for (auto id : ids) m.close(id);
}

}  // namespace quelvo
