// Server settings, read from the command line and the environment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace quelvo {

struct Limits {
  int64_t bodyBytes = 64ll << 20;       // largest request body
  int64_t noteBytes = 4ll << 20;        // one note or log entry; larger ones are skipped
  int64_t notesBytes = 1ll << 30;       // notes, entries and folders of one profile
  int64_t fileBytes = 25ll << 20;       // one stored file
  int64_t imagesBytes = 2ll << 30;      // per profile
  int64_t audioBytes = 2ll << 30;       // per profile
  int64_t attachmentsBytes = 2ll << 30; // per profile
  int64_t noteCount = 0;                // notes per profile; 0 = no limit
  int64_t profileBytes = 0;             // everything of one profile; 0 = no limit
  int64_t serverBytes = 0;              // everything on the server; 0 = no limit
  int64_t minFreeBytes = 64ll << 20;    // free disk space kept for the store
  int64_t prefsBytes = 2ll << 20;       // profile settings
  int64_t devices = 100;                // devices per profile
  int64_t failedAttempts = 20;          // per client address within the window
  int64_t attemptWindowSec = 600;
  int64_t pendingSignIns = 10;          // unfinished device sign-ins per client address
  int64_t pairTtlSec = 600;
  int64_t signInTtlSec = 600;
};

struct Config {
  std::string listenHost = "127.0.0.1";
  int listenPort = 8787;
  std::string dataDir = ".";
  std::string store = "sqlite:";
  std::string syncToken;       // master key of a single-user server
  std::string googleClientId;
  std::string googleKeys = "https://www.googleapis.com/oauth2/v3/certs";
  std::vector<std::string> adminEmails;    // the first is the main administrator
  std::vector<std::string> allowedEmails;  // besides the administrators
  bool openSignUp = false;
  bool e2eDefault = false;
  std::vector<std::string> corsOrigins{"http://127.0.0.1:*", "http://localhost:*", "quelvo://app"};
  bool trustProxy = false;
  bool accessLog = false;
  bool sqliteFullSync = true;
  bool createToken = false;
  bool keepVersions = true;  // /sync keeps the texts it replaces
  int threads = 16;
  Limits limits;

  std::string sqlitePath() const;
};

// Parses flags over environment over defaults. Throws std::runtime_error with
// a message for the user on a bad value. Sets `exitNow` for --help/--version.
Config loadConfig(int argc, char **argv, bool &exitNow);
std::string helpText();
bool originAllowed(const Config &c, const std::string &origin);
std::string lowerEmail(std::string s);

}  // namespace quelvo
