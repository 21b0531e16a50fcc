// Signed self-update: check the manifest, download the package with progress,
// verify its signature, hand it to the platform installer. All methods block
// and run on worker threads; a cancelled token ends a transfer early.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "result.h"
#include "update_manifest.h"
#include "workers.h"

namespace quelvo {

struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;
  std::string target;
  std::string current_version;
  std::string ca_file;  // extra trust anchors; empty = the system's
};

bool is_https_url(std::string_view url);

// What a transfer reports while it runs: the announced length (0 when
// unknown) once, before the first chunk; then the size of every chunk.
struct FetchProgress {
  std::function<void(std::size_t length)> on_started;
  std::function<void(std::size_t chunk)> on_chunk;
};

// Reads one address into memory, refusing more than `limit` bytes.
using Fetch = std::function<Result<std::string>(const std::string& url, std::size_t limit,
                                                const FetchProgress& progress, const CancelToken& cancel)>;

// The shell's own fetch: https only (redirects included), trust anchors from
// the system or `settings.ca_file`.
Fetch https_fetch(const UpdaterSettings& settings);

class Updater {
 public:
  // `fetch` defaults to https_fetch(settings); tests pass a stand-in.
  explicit Updater(UpdaterSettings settings, Fetch fetch = {});

  // The update found, or nullopt when the running version is current.
  Result<std::optional<UpdateManifest>> check(const CancelToken& cancel = CancelToken::never());

  // Downloads the package of the last update found and verifies it.
  // `progress` gets {event: Started, contentLength}, {event: Progress,
  // chunkLength} and {event: Finished}.
  Result<void> download(const std::function<void(const nlohmann::json&)>& progress,
                        const CancelToken& cancel = CancelToken::never());

  // Writes the verified package into `dir` and returns its path.
  Result<std::string> stage(const std::string& dir);

 private:
  UpdaterSettings settings_;
  Fetch fetch_;
  std::mutex mutex_;
  std::optional<UpdateManifest> pending_;
  std::optional<std::string> package_;  // verified bytes
};

}  // namespace quelvo
