// Signed self-update: check the manifest, download the package with progress,
// verify its signature, hand it to the platform installer. All methods block
// and run on worker threads.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "update_manifest.h"

namespace quelvo {

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;
  std::string target;
  std::string current_version;
  std::string ca_file;  // extra trust anchors; empty = the system's
};

bool is_https_url(std::string_view url);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // The update found, nullopt when the running version is current, or the
  // error text.
  std::variant<std::optional<UpdateManifest>, std::string> check();

  // Downloads the package of the last update found and verifies it.
  // `progress` gets {event: Started, contentLength}, {event: Progress,
  // chunkLength} and {event: Finished}. Returns the error text or "".
  std::string download(const std::function<void(const nlohmann::json&)>& progress);

  // Writes the verified package into `dir` and returns its path, or the
  // error text in `error`.
  std::optional<std::string> stage(const std::string& dir, std::string* error);

 private:
  UpdaterSettings settings_;
  std::mutex mutex_;
  std::optional<UpdateManifest> pending_;
  std::optional<std::string> package_;  // verified bytes
};

}  // namespace quelvo
