/*
 * Runs the update flow on top of a Fetch function. check reads the manifest and records a newer
 * one as pending_. download fetches that package and keeps it in memory only once its signature
 * verifies. stage writes the kept bytes to disk. The calls must come in that order. The mutex
 * guards pending_ and package_, which all three share, and is never held during a network
 * transfer.
 */
#include "updater.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "signature.h"

namespace quelvo {

namespace {

// 1 MiB for a manifest and 1 GiB for a package; a transfer that would pass its limit is aborted.
constexpr std::size_t kMaxManifest = 1u << 20;
constexpr std::size_t kMaxPackage = 1024u << 20;

// Per-transfer state for the write callback. on_chunk points at a function in https_get's frame
// and is valid only while curl_easy_perform runs.
struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  const std::function<void(std::size_t)>* on_chunk = nullptr;
};

// Returning fewer bytes than offered makes curl abort the transfer; too_large records the reason
// so the caller reports the size and not a write error.
std::size_t on_write(char* ptr, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * n;
  if (t->body.size() + len > t->limit) {
    t->too_large = true;
    return 0;
  }
  t->body.append(ptr, len);
  if (t->on_chunk && *t->on_chunk) (*t->on_chunk)(len);
  return len;
}

// Built as a function-local static in https_get, so global init runs once, on the first fetch, and
// concurrent first calls wait for it.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// GET over https only (redirects included).
Result<std::string> https_get(const UpdaterSettings& s, const std::string& url, std::size_t limit,
                              const FetchProgress& progress, const CancelToken& cancel) {
  static CurlGlobal global;
  if (!is_https_url(url)) return fail("updates are only downloaded over https: " + url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("could not start a network request");
  Transfer t;
  t.limit = limit;
  bool started = false;
  // On the first chunk, reports the announced Content-Length once (0 when curl reports -1 for
  // unknown), then the size of each chunk.
  std::function<void(std::size_t)> chunk = [&](std::size_t len) {
    if (!started) {
      started = true;
      curl_off_t cl = -1;
      curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
      if (progress.on_started) progress.on_started(cl > 0 ? static_cast<std::size_t>(cl) : 0);
    }
    if (progress.on_chunk) progress.on_chunk(len);
  };
  t.on_chunk = &chunk;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  // Gives up after 20 s of connecting or 60 s below 1 byte per second; NOSIGNAL keeps curl's
  // timeouts off signals on these worker threads.
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "QuelvoNote-Updater");
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  // Called at least once a second even while nothing arrives, so a
  // shutdown never waits for a stalled server.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  // The unary plus turns the captureless lambda into the plain function pointer curl needs; a
  // nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION,
                   +[](void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                     return static_cast<const CancelToken*>(token)->cancelled() ? 1 : 0;
                   });
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<CancelToken*>(&cancel));
  if (!s.ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, s.ca_file.c_str());
  CURLcode rc = curl_easy_perform(curl.get());
  // Tested before rc, because the refused write also makes curl fail.
  if (t.too_large) return fail("the update server sent more data than expected");
  if (rc == CURLE_ABORTED_BY_CALLBACK) return fail("the download was cancelled");
  if (rc != CURLE_OK) {
    return fail(std::string("error sending request: ") + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    return fail("the update server answered with status " + std::to_string(status));
  }
  // An empty body never called the chunk function, so Started is still sent once, with 0.
  if (!started && progress.on_started) progress.on_started(t.body.size());
  return std::move(t.body);
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (url.size() < 9) return false;
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "https://";
}

Fetch https_fetch(const UpdaterSettings& settings) {
  return [settings](const std::string& url, std::size_t limit, const FetchProgress& progress,
                    const CancelToken& cancel) { return https_get(settings, url, limit, progress, cancel); };
}

// settings_ is declared before fetch_, so it is already initialised when https_fetch reads it; the
// parameter has been moved from by then.
Updater::Updater(UpdaterSettings settings, Fetch fetch)
    : settings_(std::move(settings)), fetch_(fetch ? std::move(fetch) : https_fetch(settings_)) {}

Result<std::optional<UpdateManifest>> Updater::check(const CancelToken& cancel) {
  if (settings_.endpoint.empty()) return fail("this build has no update server");
  auto body = fetch_(settings_.endpoint, kMaxManifest, {}, cancel);
  if (!body) return fail(body.error());
  auto manifest = parse_update_manifest(*body, settings_.target);
  if (!manifest) return fail(manifest.error());
  std::lock_guard lock(mutex_);
  if (!is_newer(*manifest, settings_.current_version)) {
    pending_.reset();
    return std::optional<UpdateManifest>();
  }
  // A downloaded package survives only if the same url and signature come back. Otherwise it is
  // dropped, so it never pairs with another manifest's signature.
  if (!pending_ || pending_->url != manifest->url || pending_->signature != manifest->signature) package_.reset();
  pending_ = *manifest;
  return std::optional<UpdateManifest>(*manifest);
}

Result<void> Updater::download(const std::function<void(const nlohmann::json&)>& progress,
                               const CancelToken& cancel) {
  std::optional<UpdateManifest> pending;
  {
    std::lock_guard lock(mutex_);
    // A copy is taken so the long transfer runs without the lock.
    pending = pending_;
  }
  if (!pending) return fail("no update to download: check for updates first");
  FetchProgress report{[&](std::size_t length) {
                         nlohmann::json e = {{"event", "Started"}};
                         e["contentLength"] = length ? nlohmann::json(length) : nlohmann::json(nullptr);
                         progress(e);
                       },
                       [&](std::size_t chunk) { progress({{"event", "Progress"}, {"chunkLength", chunk}}); }};
  auto body = fetch_(pending->url, kMaxPackage, report, cancel);
  if (!body) return fail(body.error());
  // A package is kept only once its signature verifies; nothing unverified is
  // ever written where the installer could pick it up.
  if (auto verified = verify_update_signature(settings_.public_key, pending->signature, *body); !verified) {
    return verified;
  }
  {
    std::lock_guard lock(mutex_);
    package_ = std::move(*body);
  }
  // Finished is sent only after the package is stored; a failed fetch or signature sends none.
  progress({{"event", "Finished"}});
  return {};
}

Result<std::string> Updater::stage(const std::string& dir) {
  std::lock_guard lock(mutex_);
  if (!pending_ || !package_) return fail("no verified update is downloaded");
  // Verified again: the bytes on disk are what the installer runs.
  if (auto verified = verify_update_signature(settings_.public_key, pending_->signature, *package_); !verified) {
    return fail(verified.error());
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Characters other than letters, digits, '.' and '-' become '_', so version "1.2.3+b/x" gives
  // "quelvo-note-1.2.3_b_x.deb" inside `dir`.
  std::string safe_version;
  for (char c : pending_->version) {
    safe_version.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
  }
  fs::path target = fs::path(dir) / ("quelvo-note-" + safe_version + ".deb");
  // The bytes go to "<name>.part" first and are renamed only after a successful write and close,
  // so the final name never holds a partial package.
  fs::path tmp = target;
  tmp += ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(package_->data(), static_cast<std::streamsize>(package_->size()));
    out.close();
    if (!out) return fail("could not write the update to " + tmp.string());
  }
  fs::rename(tmp, target, ec);
  if (ec) return fail("could not write the update to " + target.string() + ": " + ec.message());
  return target.string();
}

}  // namespace quelvo
