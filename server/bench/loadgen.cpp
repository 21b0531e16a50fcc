// Load generator for the sync server benchmark.
//
//   quelvo-loadgen keys DIR              writes DIR/jwks.json and DIR/key.pem (a test signing key)
//   quelvo-loadgen run PORT DIR PID OUT  seeds profiles, runs the phases, writes TSV rows to OUT
//   quelvo-loadgen quick PORT DIR PID OUT LABEL   only the throughput phases, rows appended
//   quelvo-loadgen batch PORT DIR OUT LABEL   one upload of 50,000 notes, a row appended
//   quelvo-loadgen direct DB OUT LABEL    the baseline: the same storage work on the
//                                         server's (stopped) SQLite store, without HTTP or JSON
//
// Devices are simulated two per profile. Each profile holds 1,000 notes; each
// device syncs once a second, sending one edited note and asking for what
// changed since its last answer (minus the 5 s overlap real clients use). The
// generator reads only the `now` of each answer and parses nothing else.
#include <httplib.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tests/jwt_signer.h"
#include "db.h"
#include "storage.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDevices = 100;
constexpr int kNotesPerProfile = 1000;
constexpr const char *kClientId = "bench.apps.example";

using quelvo::testing::b64url;

std::string bnBytes(EVP_PKEY *k, const char *name) {
  BIGNUM *b = nullptr;
  EVP_PKEY_get_bn_param(k, name, &b);
  std::string s(static_cast<size_t>(BN_num_bytes(b)), '\0');
  BN_bn2bin(b, reinterpret_cast<unsigned char *>(s.data()));
  BN_free(b);
  return s;
}

int makeKeys(const std::string &dir) {
  EVP_PKEY *k = EVP_RSA_gen(2048);
  json jwks{{"keys", json::array({{{"kty", "RSA"}, {"kid", "bench"}, {"alg", "RS256"}, {"use", "sig"},
                                   {"n", b64url(bnBytes(k, OSSL_PKEY_PARAM_RSA_N))},
                                   {"e", b64url(bnBytes(k, OSSL_PKEY_PARAM_RSA_E))}}})}};
  std::ofstream(dir + "/jwks.json") << jwks.dump();
  FILE *f = std::fopen((dir + "/key.pem").c_str(), "w");
  PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  EVP_PKEY_free(k);
  return 0;
}

std::string idToken(EVP_PKEY *k, const std::string &email) {
  long now = static_cast<long>(time(nullptr));
  json h{{"alg", "RS256"}, {"kid", "bench"}};
  json p{{"iss", "https://accounts.google.com"}, {"aud", kClientId}, {"sub", email}, {"email", email},
         {"email_verified", true}, {"iat", now}, {"exp", now + 3600}};
  return quelvo::testing::signJwt(k, h, p);
}

int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json makeNote(int profile, int i, int64_t updated) {
  std::string text(400, 'a' + static_cast<char>((i + updated) % 26));
  return {{"id", "n" + std::to_string(profile) + "-" + std::to_string(i)},
          {"title", "Note " + std::to_string(i)},
          {"text", text},
          {"created", 1700000000000},
          {"updated", updated},
          {"collectionId", "inbox"},
          {"tags", json::array({"bench"})},
          {"meta", json::object()},
          {"ystate", std::string(560, 'Y')}};
}

struct Stats {
  std::mutex mu;
  std::vector<double> ms;
  std::atomic<long> errors{0};
  std::atomic<long> done{0};
  void add(double v) {
    std::lock_guard g(mu);
    ms.push_back(v);
  }
  double pct(double p) {
    std::lock_guard g(mu);
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    size_t k = static_cast<size_t>(p * static_cast<double>(ms.size() - 1));
    return ms[k];
  }
};

struct Device {
  int profile;
  std::string token;
  int64_t pulled = 0;
  int edits = 0;
};

// One request on the calling thread's keep-alive connection, as a browser
// tab keeps one to its server.
bool post(int port, const std::string &path, const std::string &token, const std::string &body, std::string *out,
          double *ms, bool quiet = false) {
  thread_local std::unique_ptr<httplib::Client> cli;
  thread_local int cliPort = 0;
  if (!cli || cliPort != port) {
    cli = std::make_unique<httplib::Client>("127.0.0.1", port);
    cli->set_connection_timeout(10);
    cli->set_read_timeout(60);
    cli->set_keep_alive(true);
    cli->set_tcp_nodelay(true);  // as browsers do; else headers and body wait on each other
    cliPort = port;
  }
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  auto t0 = Clock::now();
  auto res = path == "/version" ? cli->Get(path, h) : cli->Post(path, h, body, "application/json");
  *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!res || res->status != 200) {
    static std::atomic<int> shown{0};
    if (!quiet && shown++ < 5)
      std::cerr << path << ": " << (res ? "status " + std::to_string(res->status) + " " + res->body.substr(0, 200)
                                        : "transport error " + httplib::to_string(res.error()))
                << "\n";
    cli.reset();
    return false;
  }
  if (out) *out = std::move(res->body);
  return true;
}

// The `now` of a /sync answer, which the server writes last.
int64_t answerNow(const std::string &body) {
  size_t at = body.rfind("\"now\":");
  if (at == std::string::npos) return -1;
  return std::strtoll(body.c_str() + at + 6, nullptr, 10);
}

bool syncOnce(int port, Device &d, Stats &s) {
  // The same text as makeNote() gives, written directly: the generator shares
  // the cores with the server and should spend as little as it can.
  int i = (d.edits++ * 37 + static_cast<int>(d.token.size() % 7)) % kNotesPerProfile;
  int64_t updated = wallMs();
  std::string id = "n" + std::to_string(d.profile) + "-" + std::to_string(i);
  std::string body = "{\"since\":" + std::to_string(std::max<int64_t>(0, d.pulled - 5000)) + ",\"session\":\"bench-" +
                     std::to_string(d.profile) + "\",\"localOnly\":[],\"notes\":[{\"collectionId\":\"inbox\","
                     "\"created\":1700000000000,\"id\":\"" + id + "\",\"meta\":{},\"tags\":[\"bench\"],\"text\":\"" +
                     std::string(400, static_cast<char>('a' + (i + updated) % 26)) + "\",\"title\":\"Note " +
                     std::to_string(i) + "\",\"updated\":" + std::to_string(updated) + ",\"ystate\":\"" +
                     std::string(560, 'Y') + "\"}],\"collections\":[],\"tombstones\":[]}";
  std::string out;
  double ms = 0;
  bool ok = post(port, "/sync", d.token, body, &out, &ms);
  if (ok) {
    int64_t now = answerNow(out);
    if (now > 0) d.pulled = now;
    else ok = false;
  }
  if (ok) {
    s.add(ms);
    s.done++;
  } else {
    s.errors++;
  }
  return ok;
}

// Every device (or a static-handler caller) acts once per second for `seconds`.
void paced(int port, std::vector<Device> &devs, int seconds, bool staticPath, Stats &s) {
  std::vector<std::thread> ts;
  auto start = Clock::now() + std::chrono::milliseconds(200);
  for (size_t i = 0; i < devs.size(); ++i) {
    ts.emplace_back([&, i] {
      // Spread the devices over the second, as real clocks would be.
      auto offset = std::chrono::milliseconds(static_cast<long>(i * 1000 / devs.size()));
      for (int k = 0; k < seconds; ++k) {
        std::this_thread::sleep_until(start + offset + std::chrono::seconds(k));
        if (staticPath) {
          double ms = 0;
          if (post(port, "/version", "", "", nullptr, &ms)) {
            s.add(ms);
            s.done++;
          } else {
            s.errors++;
          }
        } else {
          syncOnce(port, devs[i], s);
        }
      }
    });
  }
  for (auto &t : ts) t.join();
}

// As fast as the server answers, with every device busy at once.
double saturate(int port, std::vector<Device> &devs, int seconds, bool staticPath, Stats &s) {
  std::vector<std::thread> ts;
  auto t0 = Clock::now();
  auto end = t0 + std::chrono::seconds(seconds);
  for (size_t i = 0; i < devs.size(); ++i) {
    ts.emplace_back([&, i] {
      while (Clock::now() < end) {
        if (staticPath) {
          double ms = 0;
          if (post(port, "/version", "", "", nullptr, &ms)) {
            s.add(ms);
            s.done++;
          } else {
            s.errors++;
          }
        } else {
          syncOnce(port, devs[i], s);
        }
      }
    });
  }
  for (auto &t : ts) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  return static_cast<double>(s.done.load()) / secs;
}

double rssMb(const std::string &pid, const char *field) {
  std::ifstream f("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return 0;
}

// One upload of 50,000 notes by a new profile, as a device sends a large
// library; milliseconds, or -1 when it failed.
double uploadBatch(int port, const std::string &dir) {
  FILE *kf = std::fopen((dir + "/key.pem").c_str(), "r");
  if (!kf) return -1;
  EVP_PKEY *k = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
  std::fclose(kf);
  std::string out;
  double ms = 0;
  bool signedIn = post(port, "/auth/google", "",
                       json{{"idToken", idToken(k, "batch@example.com")}, {"name", "batch"}}.dump(), &out, &ms);
  EVP_PKEY_free(k);
  if (!signedIn) return -1;
  std::string token = json::parse(out)["token"].get<std::string>();
  json notes = json::array();
  for (int i = 0; i < 50000; ++i) notes.push_back(makeNote(9999, i, 1700000000000 + i));
  std::string body = json{{"notes", notes}}.dump();
  notes = json();
  if (!post(port, "/sync", token, body, &out, &ms)) return -1;
  return ms;
}

// quick: only the saturation phases, with row names marked by `label`.
int run(int port, const std::string &dir, const std::string &pid, const std::string &outPath, bool quick,
        const std::string &label) {
  FILE *f = std::fopen((dir + "/key.pem").c_str(), "r");
  if (!f) return 1;
  EVP_PKEY *key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);

  for (int i = 0;; ++i) {  // the server may still be opening its store
    double ms;
    if (post(port, "/version", "", "", nullptr, &ms, true)) break;
    if (i > 200) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<Device> devs;
  const int profiles = kDevices / 2;
  for (int p = 0; p < profiles; ++p) {
    std::string email = "bench" + std::to_string(p) + "@example.com";
    for (int d = 0; d < 2; ++d) {
      json body{{"idToken", idToken(key, email)}, {"name", "device " + std::to_string(d)}};
      std::string out;
      double ms;
      if (!post(port, "/auth/google", "", body.dump(), &out, &ms)) {
        std::cerr << "sign-in failed\n";
        return 1;
      }
      devs.push_back({p, json::parse(out)["token"].get<std::string>()});
    }
    json notes = json::array();
    for (int i = 0; i < kNotesPerProfile; ++i) notes.push_back(makeNote(p, i, 1700000000000 + i));
    std::string out;
    double ms;
    if (!post(port, "/sync", devs.back().token, json{{"notes", notes}}.dump(), &out, &ms)) {
      std::cerr << "seeding failed\n";
      return 1;
    }
  }
  EVP_PKEY_free(key);
  // First full download, as each device does once.
  for (auto &d : devs) {
    std::string out;
    double ms;
    if (!post(port, "/sync", d.token, json{{"since", 0}, {"counts", true}}.dump(), &out, &ms)) return 1;
    d.pulled = answerNow(out);
  }
  std::cerr << "seeded " << profiles << " profiles x " << kNotesPerProfile << " notes, " << devs.size()
            << " devices\n";

  Stats sync, syncMax, statMax;
  if (quick) {
    // The row itself is written by run.sh, against the direct baseline.
    double tSync = saturate(port, devs, 8, false, syncMax);
    std::cerr << label << ": /sync " << tSync << " req/s\n";
    std::cout << tSync << "\n";
    return syncMax.errors == 0 ? 0 : 3;
  }
  paced(port, devs, 30, false, sync);
  double rss = rssMb(pid, "VmRSS:");
  double tSync = saturate(port, devs, 8, false, syncMax);
  double tStat = saturate(port, devs, 8, true, statMax);
  double peak = rssMb(pid, "VmHWM:");

  std::ofstream out(outPath);
  auto row = [&](const std::string &name, double v, double base, const char *unit) {
    out << name << "\t" << v << "\t" << base << "\t" << unit << "\n";
    std::cerr << name << " " << v << " (baseline " << base << ") " << unit << "\n";
  };
  double batchMs = uploadBatch(port, dir);
  if (batchMs < 0) syncMax.errors++;
  row("server /version throughput (information only)", tStat, 0, "req/s");
  row("server one /sync of 50,000 notes vs the client's 20 s limit", batchMs, 20000, "ms");
  // Latencies have no fair baseline here (a static handler is not one): shown as they are.
  row("server /sync p50, 100 devices at 1/s (information only)", sync.pct(0.5), 0, "ms");
  row("server /sync p99, 100 devices at 1/s (information only)", sync.pct(0.99), 0, "ms");
  row("server /sync errors (30 s paced + saturation)", static_cast<double>(sync.errors + syncMax.errors), 0,
      "count");
  row("server /sync requests completed at 1/s for 30 s", static_cast<double>(sync.done), kDevices * 30.0, "count");
  row("server resident memory after paced run", rss, 0, "MB");
  row("server peak resident memory", peak, 0, "MB");
  std::cout << tSync << "\n";
  return sync.errors + syncMax.errors == 0 ? 0 : 3;
}

// The baseline of /sync throughput: what one device's sync asks of the store
// (the storage operations the service runs for one edited note and the
// changes since the last answer), run straight on it by as many threads as
// the server has workers. No HTTP, no JSON: the note's text is made once.
int direct(const std::string &db, const std::string &outPath, const std::string &label, int threads, int seconds) {
  using namespace quelvo;
  std::vector<std::string> profiles;
  std::vector<std::vector<std::string>> noteIds;
  {
    auto c = openSqlite(db, true);
    for (auto &r : c->query("SELECT id FROM profiles WHERE email LIKE 'bench%' ORDER BY id")) {
      profiles.push_back(r.str(0));
      noteIds.emplace_back();
      for (auto &n : c->query("SELECT id FROM notes WHERE profile_id = ? ORDER BY id", {r.str(0)}))
        noteIds.back().push_back(n.str(0));
    }
  }
  if (profiles.empty() || noteIds[0].empty()) return 1;
  std::atomic<long> done{0};
  auto end = Clock::now() + std::chrono::seconds(seconds);
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  for (int w = 0; w < threads; ++w) {
    ts.emplace_back([&, w] {
      auto c = openSqlite(db, label != "normal");
      Storage store(*c);
      const std::string device = "direct-device";
      const Writer writer{device, std::string("bench")};
      const std::optional<Storage::Mine> notMine = Storage::Mine{"other", device};
      NoteRecord edit;
      edit.data = makeNote(0, 0, 0).dump();
      std::vector<int64_t> pulled(profiles.size(), wallMs() - 5000);
      for (long k = w; Clock::now() < end; k += threads) {
        size_t p = static_cast<size_t>(k) % profiles.size();
        const std::string &pid = profiles[p];
        const auto &ids = noteIds[p];
        const std::string &noteId = ids[static_cast<size_t>(k * 37) % ids.size()];
        int64_t updated = wallMs();
        int64_t since = std::max<int64_t>(0, pulled[p] - 5000);
        int64_t stamp = inTransaction(*c, true, [&] {
          auto prof = store.lockProfileClock(pid);
          int64_t st = std::max(prof->clock + 1, wallMs());
          store.tombstoneTimes(pid, "note", {noteId});
          auto old = store.noteVersions(pid, {noteId});
          // The quota is summed only when the profile grows, as the service does.
          auto was = old.find(noteId);
          if (was == old.end() || was->second.second < static_cast<int64_t>(edit.data.size())) store.recordBytes(pid);
          edit.id = noteId;
          edit.updated = updated;
          store.putNotes(pid, {&edit}, st, writer);
          store.setProfileClock(pid, st);
          return st;
        });
        size_t bytes = 0;
        inTransaction(*c, false, [&] {
          for (auto kind : {Storage::Kind::Notes, Storage::Kind::Collections, Storage::Kind::Entries})
            store.scanChanged(kind, pid, since, stamp, notMine, [&](const char *, size_t n) { bytes += n; });
          store.changedTombstones(pid, since, stamp, notMine);
        });
        pulled[p] = stamp;
        done++;
      }
    });
  }
  for (auto &t : ts) t.join();
  double rate = static_cast<double>(done.load()) / std::chrono::duration<double>(Clock::now() - t0).count();
  std::ofstream(outPath, std::ios::app) << "server direct storage work, " << label << "\t" << rate << "\t0\treq/s\n";
  std::cerr << "direct storage work, " << label << ": " << rate << " req/s\n";
  // Read back by run.sh, which writes the /sync row against it.
  std::cout << rate << "\n";
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keys" && argc == 3) return makeKeys(argv[2]);
  if (cmd == "run" && argc == 6) return run(std::atoi(argv[2]), argv[3], argv[4], argv[5], false, "");
  if (cmd == "quick" && argc == 7) return run(std::atoi(argv[2]), argv[3], argv[4], argv[5], true, argv[6]);
  if (cmd == "batch" && argc == 6) {
    for (int i = 0;; ++i) {  // the server may still be opening its store
      double ms;
      if (post(std::atoi(argv[2]), "/version", "", "", nullptr, &ms, true)) break;
      if (i > 200) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double ms = uploadBatch(std::atoi(argv[2]), argv[3]);
    if (ms < 0) return 1;
    std::ofstream(argv[4], std::ios::app) << "server one /sync of 50,000 notes vs the client's 20 s limit, " << argv[5]
                                          << "\t" << ms << "\t20000\tms\n";
    std::cerr << "50,000 notes, " << argv[5] << ": " << ms << " ms\n";
    return 0;
  }
  if (cmd == "direct" && argc == 7)
    return direct(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  std::cerr << "usage: quelvo-loadgen keys DIR | run PORT DIR SERVER_PID OUT.tsv | quick PORT DIR PID OUT.tsv LABEL | direct DB OUT.tsv LABEL THREADS SECONDS | batch PORT DIR OUT.tsv LABEL\n";
  return 2;
}
