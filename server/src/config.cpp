/*
 * Builds the server's Config from a table of settings, each pairing an environment variable with a
 * parser that writes one field. loadConfig applies the environment first and then command-line
 * flags over it, so a flag wins, and each flag name is derived from its variable name. Afterwards
 * the master key is read from DATA/sync-token.txt only when neither token setting was given, and
 * the store address is checked. helpText walks the same table, and originAllowed matches a request
 * origin against the configured CORS patterns.
 */
#include "config.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace quelvo {

namespace {

// Splits on commas, trims spaces and tabs from each item and drops items that come out empty, so "
// a@x , ,b" gives ["a@x", "b"].
std::vector<std::string> splitList(const std::string &s) {
  std::vector<std::string> out;
  std::string cur;
  // The appended comma flushes the last item through the same trimming branch.
  for (char c : s + ",") {
    if (c == ',') {
      size_t b = cur.find_first_not_of(" \t");
      size_t e = cur.find_last_not_of(" \t");
      if (b != std::string::npos) out.push_back(cur.substr(b, e - b + 1));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  return out;
}

// Reads a leading integer and an optional unit suffix, e.g. "4M" gives 4 with pos 1, unit "M",
// result 4 << 20 = 4194304. "1.5G" stops at the dot and fails as an unknown unit ".5G".
int64_t parseSize(const std::string &name, const std::string &v) {
  size_t pos = 0;
  long long n = 0;
  try {
    n = std::stoll(v, &pos);
  } catch (...) {
    throw std::runtime_error(name + ": not a number: " + v);
  }
  std::string unit = v.substr(pos);
  int64_t mul = 1;
  if (unit.empty() || unit == "B") mul = 1;
  else if (unit == "K" || unit == "KB") mul = 1ll << 10;
  else if (unit == "M" || unit == "MB") mul = 1ll << 20;
  else if (unit == "G" || unit == "GB") mul = 1ll << 30;
  else throw std::runtime_error(name + ": unknown unit in " + v);
  // Checked after the unit so that a bad suffix is reported first; zero is allowed and several
  // limits read it as "no limit".
  if (n < 0) throw std::runtime_error(name + ": must not be negative");
  return n * mul;
}

bool parseBool(const std::string &name, const std::string &v) {
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  // An empty value counts as false rather than an error.
  if (v == "0" || v == "false" || v == "no" || v == "off" || v.empty()) return false;
  throw std::runtime_error(name + ": expected true or false, got " + v);
}

// One row of the settings table; help is the text helpText prints, and apply parses the value and
// writes it into the Config, throwing std::runtime_error on a bad value.
struct Setting {
  const char *env;   // environment variable; also the flag in lower case with dashes
  const char *help;
  std::function<void(Config &, const std::string &)> apply;
  bool secret = false;
};

// Returns a fresh table on each call; loadConfig and helpText each build their own.
std::vector<Setting> settings() {
  // Factory for a setting that writes one Limits member through a member pointer, so one lambda
  // serves every byte limit.
  auto size = [](int64_t Limits::*field, const char *name) {
    return [field, name](Config &c, const std::string &v) { c.limits.*field = parseSize(name, v); };
  };
  // Count settings go through parseSize as well, so a suffix is accepted here too: "2K" devices
  // means 2048.
  auto count = [](int64_t Limits::*field, const char *name) {
    return [field, name](Config &c, const std::string &v) {
      int64_t n = parseSize(name, v);
      c.limits.*field = n;
    };
  };
  return {
      {"LISTEN", "HOST:PORT to listen on (default 127.0.0.1:8787)",
       [](Config &c, const std::string &v) {
         // rfind is used so the port is split off after the last colon, which lets an IPv6 host
         // contain colons: "[::1]:8787" gives host "[::1]" and port 8787.
         size_t p = v.rfind(':');
         if (p == std::string::npos) throw std::runtime_error("--listen: expected HOST:PORT");
         c.listenHost = v.substr(0, p);
         // Drops the first and last character of a bracketed host, turning "[::1]" into "::1".
         if (c.listenHost.size() > 2 && c.listenHost.front() == '[') c.listenHost = c.listenHost.substr(1, c.listenHost.size() - 2);
         try {
           c.listenPort = std::stoi(v.substr(p + 1));
         } catch (...) {
           throw std::runtime_error("--listen: bad port");
         }
         // Port 0 passes this range check.
         if (c.listenPort < 0 || c.listenPort > 65535) throw std::runtime_error("--listen: bad port");
       }},
      {"DATA", "directory of the SQLite store (default: current directory)",
       [](Config &c, const std::string &v) { c.dataDir = v; }},
      {"STORE", "sqlite: (default), sqlite:PATH, or a postgresql:// connection address",
       [](Config &c, const std::string &v) { c.store = v; }},
      {"SYNC_TOKEN", "master key of a single-user server (prefer SYNC_TOKEN_FILE)",
       [](Config &c, const std::string &v) { c.syncToken = v; }, true},
      {"SYNC_TOKEN_FILE", "file holding the master key (default DATA/sync-token.txt when it exists)",
       [](Config &c, const std::string &v) {
         // Only the first line of the file is used as the key.
         std::ifstream f(v);
         if (!f) throw std::runtime_error("SYNC_TOKEN_FILE: cannot read " + v);
         std::string line;
         std::getline(f, line);
         while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
         c.syncToken = line;
       }, true},
      {"CREATE_TOKEN", "true: without a master key, make one and write it to DATA/sync-token.txt (mode 600)",
       [](Config &c, const std::string &v) { c.createToken = parseBool("CREATE_TOKEN", v); }},
      {"GOOGLE_CLIENT_ID", "OAuth client id; enables sign-in with Google",
       [](Config &c, const std::string &v) { c.googleClientId = v; }},
      {"GOOGLE_KEYS", "Google's signing keys: a JWKS file path or an https:// address (default Google's published keys)",
       [](Config &c, const std::string &v) { c.googleKeys = v; }},
      {"ADMIN_EMAILS", "comma-separated administrator addresses; the first is the main administrator",
       [](Config &c, const std::string &v) {
         // Clearing first means a flag replaces the list from the environment instead of adding to
         // it.
         c.adminEmails.clear();
         for (auto &e : splitList(v)) c.adminEmails.push_back(lowerEmail(e));
       }},
      {"ALLOWED_EMAILS", "comma-separated addresses that may sign in besides the administrators",
       [](Config &c, const std::string &v) {
         c.allowedEmails.clear();
         for (auto &e : splitList(v)) c.allowedEmails.push_back(lowerEmail(e));
       }},
      {"OPEN_SIGNUP", "true: any Google account may sign in (default false)",
       [](Config &c, const std::string &v) { c.openSignUp = parseBool("OPEN_SIGNUP", v); }},
      {"E2E_DEFAULT", "true: suggest end-to-end encryption to new profiles",
       [](Config &c, const std::string &v) { c.e2eDefault = parseBool("E2E_DEFAULT", v); }},
      {"CORS_ORIGINS", "comma-separated allowed web origins; a port of * matches any port",
       [](Config &c, const std::string &v) { c.corsOrigins = splitList(v); }},
      {"TRUST_PROXY", "true: take the client address from X-Forwarded-For (behind a reverse proxy)",
       [](Config &c, const std::string &v) { c.trustProxy = parseBool("TRUST_PROXY", v); }},
      {"ACCESS_LOG", "true: log one line per request (never bodies or tokens)",
       [](Config &c, const std::string &v) { c.accessLog = parseBool("ACCESS_LOG", v); }},
      {"SQLITE_SYNC", "full (default) or normal: how often SQLite flushes to disk",
       [](Config &c, const std::string &v) {
         if (v != "full" && v != "normal") throw std::runtime_error("SQLITE_SYNC: full or normal");
         // Any value other than "full" or "normal" is rejected by the check above.
         c.sqliteFullSync = v == "full";
       }},
      {"VERSIONS", "false: /sync keeps no earlier texts of notes (default true)",
       [](Config &c, const std::string &v) { c.keepVersions = parseBool("VERSIONS", v); }},
      {"THREADS", "request worker threads (default 16); idle and slow connections use none",
       [](Config &c, const std::string &v) {
         // THREADS goes through parseSize, so "2K" gives 2048 and is then refused by the 1..1024
         // range.
         int n = static_cast<int>(parseSize("THREADS", v));
         if (n < 1 || n > 1024) throw std::runtime_error("THREADS: 1..1024");
         c.threads = n;
       }},
      {"LIMIT_BODY", "largest request body (default 64M)", size(&Limits::bodyBytes, "LIMIT_BODY")},
      {"LIMIT_NOTE", "largest note; larger ones are skipped (default 4M)", size(&Limits::noteBytes, "LIMIT_NOTE")},
      {"LIMIT_NOTES", "notes and folders per profile (default 1G)", size(&Limits::notesBytes, "LIMIT_NOTES")},
      {"LIMIT_NOTE_COUNT", "notes per profile, 0 = no limit (default 0)", count(&Limits::noteCount, "LIMIT_NOTE_COUNT")},
      {"LIMIT_FILE", "largest stored file (default 25M)", size(&Limits::fileBytes, "LIMIT_FILE")},
      {"LIMIT_IMAGES", "pictures per profile (default 2G)", size(&Limits::imagesBytes, "LIMIT_IMAGES")},
      {"LIMIT_AUDIO", "voice recordings per profile (default 2G)", size(&Limits::audioBytes, "LIMIT_AUDIO")},
      {"LIMIT_ATTACHMENTS", "attached files per profile (default 2G)", size(&Limits::attachmentsBytes, "LIMIT_ATTACHMENTS")},
      {"LIMIT_PROFILE", "everything of one profile, 0 = no limit (default 0)", size(&Limits::profileBytes, "LIMIT_PROFILE")},
      {"LIMIT_SERVER", "everything on the server, 0 = no limit (default 0)", size(&Limits::serverBytes, "LIMIT_SERVER")},
      {"MIN_FREE_DISK", "free disk space below which uploads are refused (default 64M)", size(&Limits::minFreeBytes, "MIN_FREE_DISK")},
      {"LIMIT_PREFS", "profile settings (default 2M)", size(&Limits::prefsBytes, "LIMIT_PREFS")},
      {"LIMIT_DEVICES", "devices per profile (default 100)", count(&Limits::devices, "LIMIT_DEVICES")},
      {"LIMIT_FAILED_ATTEMPTS", "failed codes, sign-ins or keys per client address in the window (default 20)",
       count(&Limits::failedAttempts, "LIMIT_FAILED_ATTEMPTS")},
      {"ATTEMPT_WINDOW", "seconds over which failed attempts count (default 600)",
       count(&Limits::attemptWindowSec, "ATTEMPT_WINDOW")},
      {"LIMIT_PENDING_SIGNINS", "unfinished device sign-ins per client address (default 10)",
       count(&Limits::pendingSignIns, "LIMIT_PENDING_SIGNINS")},
      {"PAIR_TTL", "seconds a connection code stays valid (default 600)", count(&Limits::pairTtlSec, "PAIR_TTL")},
      {"SIGNIN_TTL", "seconds a device sign-in request stays valid (default 600)",
       count(&Limits::signInTtlSec, "SIGNIN_TTL")},
  };
}

// Derives the flag from the variable name, e.g. "LIMIT_NOTE_COUNT" becomes "--limit-note-count";
// helpText and loadConfig both rely on this mapping.
std::string flagOf(const std::string &env) {
  std::string f = "--";
  for (char c : env) f.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return f;
}

}  // namespace

std::string lowerEmail(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
  // which the function does not accept.
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Config::sqlitePath() const {
  // Assumes store begins with "sqlite:"; "sqlite:" alone gives DATA/quelvo.db, "sqlite:/srv/n.db"
  // gives "/srv/n.db".
  std::string rest = store.substr(7);  // after "sqlite:"
  if (rest.empty()) return dataDir + "/quelvo.db";
  return rest;
}

std::string helpText() {
  std::ostringstream o;
  o << "Usage: quelvo-server [--listen HOST:PORT] [--data DIR] [--store URL] [options]\n\n"
       "Every setting can be given as a flag or as an environment variable;\n"
       "flags win. Sizes take a K, M or G suffix.\n\n";
  for (auto &s : settings()) {
    std::string flag = flagOf(s.env);
    o << "  " << flag << " VALUE";
    // Pads so the bracketed variable name starts at column 32; a flag of 24 characters or more
    // gets a single space instead.
    size_t w = flag.size() + 6;
    o << std::string(w < 30 ? 30 - w : 1, ' ') << "[" << s.env << "]\n      " << s.help << "\n";
  }
  o << "  --help, --version\n";
  return o.str();
}

Config loadConfig(int argc, char **argv, bool &exitNow) {
  Config c;
  exitNow = false;
  auto table = settings();
  bool tokenSet = false;
  // Environment pass: an unset or empty variable is skipped, so an empty value never overrides a
  // default.
  for (auto &s : table) {
    const char *v = std::getenv(s.env);
    if (v && *v) {
      s.apply(c, v);
      // The prefix test matches both SYNC_TOKEN and SYNC_TOKEN_FILE, and either one stops the
      // fallback read of DATA/sync-token.txt.
      if (std::string(s.env).rfind("SYNC_TOKEN", 0) == 0) tokenSet = true;
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Returns at once with exitNow set; settings already applied stay in c, and later arguments
    // are not checked.
    if (a == "--help" || a == "-h") {
      std::cout << helpText();
      exitNow = true;
      return c;
    }
    if (a == "--version") {
      std::cout << "quelvo-server " << QUELVO_VERSION << "\n";
      exitNow = true;
      return c;
    }
    std::string value;
    bool hasValue = false;
    // Accepts both "--name=value" and "--name value"; with "=", only the text before the first "="
    // is the flag name.
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      hasValue = true;
    }
    bool found = false;
    for (auto &s : table) {
      if (flagOf(s.env) != a) continue;
      found = true;
      if (!hasValue) {
        // A flag given as the last argument without "=" has no value to take.
        if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
        value = argv[++i];
      }
      s.apply(c, value);
      if (std::string(s.env).rfind("SYNC_TOKEN", 0) == 0) tokenSet = true;
    }
    if (!found) throw std::runtime_error("unknown option " + a + " (see --help)");
  }
  // Runs after all flags so that a --data flag decides which directory is searched; a missing or
  // unreadable file leaves syncToken as it is.
  if (!tokenSet) {
    std::ifstream f(c.dataDir + "/sync-token.txt");
    std::string line;
    if (f && std::getline(f, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      c.syncToken = line;
    }
  }
  // The first test is already covered by the "sqlite:" prefix test; anything that is neither
  // SQLite nor a PostgreSQL address is refused.
  if (c.store != "sqlite:" && c.store.rfind("sqlite:", 0) != 0 && c.store.rfind("postgresql://", 0) != 0 &&
      c.store.rfind("postgres://", 0) != 0)
    throw std::runtime_error("--store: expected sqlite: or postgresql://...");
  return c;
}

bool originAllowed(const Config &c, const std::string &origin) {
  for (auto &p : c.corsOrigins) {
    if (p == "*" || p == origin) return true;
    if (p.size() > 2 && p.compare(p.size() - 2, 2, ":*") == 0) {
      std::string prefix = p.substr(0, p.size() - 1);  // keeps the colon
      if (origin.size() > prefix.size() && origin.compare(0, prefix.size(), prefix) == 0) {
        std::string port = origin.substr(prefix.size());
        bool digits = port.size() <= 5;
        for (char ch : port) digits = digits && ch >= '0' && ch <= '9';
        if (digits) return true;
      }
    }
  }
  return false;
}

}  // namespace quelvo
