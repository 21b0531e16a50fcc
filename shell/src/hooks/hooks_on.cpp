// Test build only: a control socket through which the end-to-end tests run
// scripts in the page, plus overrides that point the updater at a local test
// server. None of this is linked into the normal executable.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hooks/hooks.h"
#include "platform/platform.h"

namespace quelvo::hooks {

namespace {

// An unset variable and one set to the empty string are treated alike, so either one turns the
// hook off.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// Splits the stream into newline-terminated lines. `buffer` keeps the bytes read past the last
// newline between calls, so the caller must hold on to it. Returns false on end of stream or a
// read error, and any unterminated tail is dropped.
bool read_line(int fd, std::string& buffer, std::string& line) {
  while (true) {
    auto nl = buffer.find('\n');
    if (nl != std::string::npos) {
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// Each request line {"script": ...} gets one reply line, {"ok":true,"value":...} or
// {"ok":false,"error":...}. The script runs on the main thread while this thread waits up to 60
// seconds. The loop ends, and the socket is closed, on disconnect or a failed write.
void serve_client(Platform* platform, int fd) {
  std::string buffer, line;
  while (read_line(fd, buffer, line)) {
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    nlohmann::json answer;
    if (request.is_discarded() || !request.contains("script")) {
      answer = {{"ok", false}, {"error", "bad request"}};
    } else {
      // The promise is shared so the posted task can still set it after a timeout has made this
      // thread move on.
      auto promise = std::make_shared<std::promise<Result<std::string>>>();
      auto future = promise->get_future();
      std::string script = request["script"].get<std::string>();
      platform->post_to_main([platform, script, promise] {
        platform->evaluate(script, [promise](Result<std::string> result) { promise->set_value(std::move(result)); });
      });
      if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        answer = {{"ok", false}, {"error", "timed out"}};
      } else {
        auto result = future.get();
        if (result) {
          // The page's result arrives as JSON text; text that does not parse becomes null rather
          // than an error.
          answer = {{"ok", true}, {"value", nlohmann::json::parse(*result, nullptr, false)}};
          if (answer["value"].is_discarded()) answer["value"] = nullptr;
        } else {
          answer = {{"ok", false}, {"error", result.error()}};
        }
      }
    }
    std::string out = answer.dump() + "\n";
    if (::write(fd, out.data(), out.size()) < 0) break;
  }
  ::close(fd);
}

// Limits the paint timestamp to the first page load of the process.
bool painted = false;

}  // namespace

// Does nothing unless QUELVO_TEST_CONTROL names a socket path. A stale file at that path is
// removed before binding. Each accepted client is served on its own detached thread.
void start(Platform& platform) {
  auto path = env("QUELVO_TEST_CONTROL");
  if (!path) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path->c_str(), sizeof addr.sun_path - 1);
  ::unlink(path->c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    std::fprintf(stderr, "test control socket unavailable: %s\n", std::strerror(errno));
    return;
  }
  Platform* p = &platform;
  std::thread([p, fd] {
    while (true) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::thread(serve_client, p, client).detach();
    }
  }).detach();
}

// Once per process, after the page has painted, writes the wall-clock time in microseconds since
// the epoch to QUELVO_TEST_PAINT_FILE. The script's own result is ignored.
void page_loaded(Platform& platform) {
  auto file = env("QUELVO_TEST_PAINT_FILE");
  if (!file || painted) return;
  painted = true;
  // Two animation frames after load: the first frame of the page has been
  // handed to the compositor by then.
  platform.evaluate(
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;",
      [file](Result<std::string>) {
        auto ms = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        std::ofstream(*file) << ms << "\n";
      });
}

std::optional<std::string> update_endpoint() { return env("QUELVO_TEST_UPDATE_ENDPOINT"); }
std::optional<std::string> update_ca_file() { return env("QUELVO_TEST_UPDATE_CA"); }
// The key pair of the update tests is made when the tests run.
std::optional<std::string> update_public_key() { return env("QUELVO_TEST_UPDATE_PUBKEY"); }
std::optional<std::string> install_command() { return env("QUELVO_TEST_INSTALL_COMMAND"); }
bool verbose_console() { return env("QUELVO_TEST_CONSOLE").has_value(); }
// Unlike the other hooks, this one is on in every test run, with no variable to turn it off.
bool mock_capture_devices() { return true; }

}  // namespace quelvo::hooks
