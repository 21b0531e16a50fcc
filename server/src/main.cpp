/*
 * Starts the server: reads the configuration, opens and migrates the SQLite or PostgreSQL store,
 * and can write a fresh master key. It then builds the Service, the HTTP routes and the frontend,
 * and serves until a stop signal. The curl global setup and the signal mask come before any thread
 * exists, so every later thread inherits the blocked mask and only the dedicated waiter receives
 * SIGINT, SIGTERM and SIGPIPE. The exit code is 2 for bad configuration and 1 for store, key-file,
 * bind or runtime failures.
 */
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <curl/curl.h>

#include <filesystem>
#include <iostream>
#include <thread>

#include "config.h"
#include "crypto.h"
#include "db.h"
#include "frontend.h"
#include "http.h"
#include "service.h"

using namespace quelvo;

int main(int argc, char **argv) {
  // glibc gives each thread that allocates its own heap arena, which keeps
  // freed memory of every worker resident. Two arenas hold the same load.
  mallopt(M_ARENA_MAX, 2);
  Config cfg;
  try {
    bool exitNow = false;
    cfg = loadConfig(argc, argv, exitNow);
    if (exitNow) return 0;
  } catch (std::exception &e) {
    std::cerr << "quelvo-server: " << e.what() << "\n";
    return 2;
  }

  // libcurl's global setup is not thread-safe; do it before any worker exists.
  curl_global_init(CURL_GLOBAL_DEFAULT);

  // Signals are taken by one thread, which stops the server cleanly.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGPIPE);
  // With SIGPIPE blocked, a write to a closed socket returns an error instead of ending the
  // process.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::unique_ptr<Pool> pool;
  try {
    std::function<std::unique_ptr<Conn>()> open;
    if (cfg.store.rfind("sqlite:", 0) == 0) {
      std::string path = cfg.sqlitePath();
      std::filesystem::path dir = std::filesystem::path(path).parent_path();
      if (!dir.empty()) std::filesystem::create_directories(dir);
      // Files created from here on, the database and the key file included, get no group or other
      // permissions.
      umask(077);
      // The opener captures by value, because the pool keeps it and calls it for new connections
      // later.
      open = [path, full = cfg.sqliteFullSync] { return openSqlite(path, full); };
      std::cerr << "store: SQLite " << path << "\n";
    } else {
      std::string url = cfg.store;
      open = [url] { return openPostgres(url); };
      std::cerr << "store: PostgreSQL\n";  // the address may hold a password
    }
    // Two connections beyond the worker count; for example, 8 threads give a pool of 10.
    pool = std::make_unique<Pool>(open, static_cast<size_t>(cfg.threads) + 2);
    {
      // The lease is scoped, so the migration connection goes back to the pool before the service
      // starts.
      auto c = pool->acquire();
      migrate(*c);
    }
  } catch (std::exception &e) {
    std::cerr << "quelvo-server: cannot open the store: " << e.what() << "\n";
    return 1;
  }

  if (cfg.createToken && cfg.syncToken.empty()) {
    // The key goes to a file only its owner can read, never to the log.
    std::string path = cfg.dataDir + "/sync-token.txt";
    std::filesystem::create_directories(cfg.dataDir);
    std::string token = randomToken(32);
    // O_EXCL makes the open fail if the file already exists, so an earlier key is never
    // overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::write(fd, (token + "\n").data(), token.size() + 1) != static_cast<ssize_t>(token.size() + 1)) {
      std::cerr << "quelvo-server: cannot write " << path << "\n";
      return 1;
    }
    ::close(fd);
    cfg.syncToken = token;
    std::cerr << "master key written to " << path << "\n";
  }
  // These are warnings only; the server still starts.
  if (cfg.syncToken.empty() && cfg.googleClientId.empty())
    std::cerr << "warning: neither SYNC_TOKEN nor GOOGLE_CLIENT_ID is set; no device can connect\n";
  if (!cfg.googleClientId.empty() && cfg.adminEmails.empty() && cfg.allowedEmails.empty() && !cfg.openSignUp)
    std::cerr << "warning: Google sign-in is on but no address may sign in (set ADMIN_EMAILS, ALLOWED_EMAILS or "
                 "OPEN_SIGNUP)\n";

  try {
    Service service(cfg, *pool, systemClock());
    HttpServer svr;
    setupHttp(svr, service);
    FrontendOptions opts;
    opts.threads = cfg.threads;
    Frontend front(svr, service, opts);
    if (!front.bind(cfg.listenHost, cfg.listenPort)) {
      std::cerr << "quelvo-server: cannot listen on " << cfg.listenHost << ":" << cfg.listenPort << "\n";
      return 1;
    }
    // Waits for signals, skipping SIGPIPE, and calls front.stop on the first SIGINT or SIGTERM, or
    // when sigwait fails.
    std::thread signals([&] {
      int sig = 0;
      while (sigwait(&set, &sig) == 0 && sig == SIGPIPE) {
      }
      front.stop();
    });
    signals.detach();
    std::cerr << "quelvo-server " << QUELVO_VERSION << " listening on " << cfg.listenHost << ":" << cfg.listenPort
              << std::endl;
    // Serves requests on the main thread until the frontend stops.
    front.run();
  } catch (std::exception &e) {
    std::cerr << "quelvo-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
