// Dispatch of page calls to native operations: permission check, argument
// checks, and the answer back to the page. Platform-neutral.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "permissions.h"
#include "platform/platform.h"
#include "updater.h"

namespace quelvo {

// Paths the user picked in the save dialog during this run: the only places
// the page may write to.
class SavePaths {
 public:
  void allow(const std::string& path);
  bool allowed(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// Writes `bytes` to `path` through a temporary file in the same folder, so a
// failed write never leaves a half-written file in place of a good one.
std::string write_file_atomically(const std::string& path, std::string_view bytes);

class Bridge {
 public:
  // `run_async` runs blocking work off the main thread (a detached worker by
  // default; tests may run it inline).
  Bridge(Platform& platform, const Permissions& permissions, Updater& updater, std::string window = "main",
         std::function<void(std::function<void()>)> run_async = {});

  // `message` is the JSON text {"op": name, "args": object}. Called on the
  // main thread; the responder is always answered on the main thread.
  void dispatch(std::string_view message, const Responder& respond);

  SavePaths& save_paths() { return save_paths_; }

 private:
  void run(const std::string& op, const nlohmann::json& args, const Responder& respond);
  // Runs `work` on a worker and answers on the main thread.
  void off_main(std::function<void(Responder)> work, const Responder& respond);

  Platform& platform_;
  const Permissions& permissions_;
  Updater& updater_;
  std::string window_;
  std::function<void(std::function<void()>)> run_async_;
  SavePaths save_paths_;
};

}  // namespace quelvo
