#include "updater.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "signature.h"

namespace quelvo {

namespace {

constexpr std::size_t kMaxManifest = 1u << 20;
constexpr std::size_t kMaxPackage = 1024u << 20;

struct Transfer {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  const std::function<void(std::size_t)>* on_chunk = nullptr;
};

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

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// GET over https only (redirects included). `on_started` receives the
// announced length (0 when unknown) once the headers are in.
std::string https_get(const UpdaterSettings& s, const std::string& url, std::size_t limit,
                      std::string* body, const std::function<void(std::size_t)>& on_started,
                      const std::function<void(std::size_t)>& on_chunk) {
  static CurlGlobal global;
  if (!is_https_url(url)) return "updates are only downloaded over https: " + url;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return "could not start a network request";
  Transfer t;
  t.limit = limit;
  bool started = false;
  std::function<void(std::size_t)> chunk = [&](std::size_t len) {
    if (!started) {
      started = true;
      curl_off_t cl = -1;
      curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
      if (on_started) on_started(cl > 0 ? static_cast<std::size_t>(cl) : 0);
    }
    if (on_chunk) on_chunk(len);
  };
  t.on_chunk = &chunk;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "QuelvoNote-Updater");
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  if (!s.ca_file.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, s.ca_file.c_str());
  CURLcode rc = curl_easy_perform(curl.get());
  if (t.too_large) return "the update server sent more data than expected";
  if (rc != CURLE_OK) {
    return std::string("error sending request: ") + (errbuf[0] ? errbuf : curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    return "the update server answered with status " + std::to_string(status);
  }
  if (!started && on_started) on_started(t.body.size());
  *body = std::move(t.body);
  return {};
}

}  // namespace

bool is_https_url(std::string_view url) {
  if (url.size() < 9) return false;
  std::string head(url.substr(0, 8));
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "https://";
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

std::variant<std::optional<UpdateManifest>, std::string> Updater::check() {
  if (settings_.endpoint.empty()) return std::string("this build has no update server");
  std::string body;
  if (auto err = https_get(settings_, settings_.endpoint, kMaxManifest, &body, nullptr, nullptr); !err.empty()) {
    return err;
  }
  auto parsed = parse_update_manifest(body, settings_.target);
  if (auto* err = std::get_if<std::string>(&parsed)) return *err;
  auto manifest = std::get<UpdateManifest>(parsed);
  std::lock_guard lock(mutex_);
  if (!is_newer(manifest, settings_.current_version)) {
    pending_.reset();
    return std::optional<UpdateManifest>();
  }
  if (!pending_ || pending_->url != manifest.url || pending_->signature != manifest.signature) package_.reset();
  pending_ = manifest;
  return std::optional<UpdateManifest>(manifest);
}

std::string Updater::download(const std::function<void(const nlohmann::json&)>& progress) {
  std::optional<UpdateManifest> pending;
  {
    std::lock_guard lock(mutex_);
    pending = pending_;
  }
  if (!pending) return "no update to download: check for updates first";
  std::string body;
  auto err = https_get(
      settings_, pending->url, kMaxPackage, &body,
      [&](std::size_t length) {
        nlohmann::json e = {{"event", "Started"}};
        e["contentLength"] = length ? nlohmann::json(length) : nlohmann::json(nullptr);
        progress(e);
      },
      [&](std::size_t chunk) { progress({{"event", "Progress"}, {"chunkLength", chunk}}); });
  if (!err.empty()) return err;
  // A package is kept only once its signature verifies; nothing unverified is
  // ever written where the installer could pick it up.
  if (auto why = verify_update_signature(settings_.public_key, pending->signature, body); !why.empty()) {
    return why;
  }
  {
    std::lock_guard lock(mutex_);
    package_ = std::move(body);
  }
  progress({{"event", "Finished"}});
  return {};
}

std::optional<std::string> Updater::stage(const std::string& dir, std::string* error) {
  std::lock_guard lock(mutex_);
  if (!pending_ || !package_) {
    *error = "no verified update is downloaded";
    return std::nullopt;
  }
  // Verified again: the bytes on disk are what the installer runs.
  if (auto why = verify_update_signature(settings_.public_key, pending_->signature, *package_); !why.empty()) {
    *error = why;
    return std::nullopt;
  }
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string safe_version;
  for (char c : pending_->version) {
    safe_version.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_');
  }
  fs::path target = fs::path(dir) / ("quelvo-note-" + safe_version + ".deb");
  fs::path tmp = target;
  tmp += ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(package_->data(), static_cast<std::streamsize>(package_->size()));
    out.close();
    if (!out) {
      *error = "could not write the update to " + tmp.string();
      return std::nullopt;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    *error = "could not write the update to " + target.string() + ": " + ec.message();
    return std::nullopt;
  }
  return target.string();
}

}  // namespace quelvo
