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
#include "result.h"
#include "updater.h"
#include "workers.h"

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
Result<void> write_file_atomically(const std::string& path, std::string_view bytes);

// Runs blocking work off the main thread; false when it can no longer start.
using RunAsync = std::function<bool(std::function<void(const CancelToken&)> work)>;

class Bridge {
 public:
  // `run_async` defaults to the bridge's own workers; tests may run the work
  // inline.
  Bridge(Platform& platform, const Permissions& permissions, Updater& updater, std::string window = "main",
         RunAsync run_async = {});
  // Shuts the workers down (see shutdown()).
  ~Bridge();

  // `message` is the JSON text {"op": name, "args": object}. Called on the
  // main thread; the responder is always answered on the main thread.
  void dispatch(std::string_view message, const Responder& respond);

  SavePaths& save_paths() { return save_paths_; }

  // Cancels the downloads still running and waits for every worker, so none
  // of them reaches the platform afterwards. Calls that arrive later are
  // refused. main() calls this before it destroys the platform.
  void shutdown();

 private:
  void run(const std::string& op, const nlohmann::json& args, const Responder& respond);
  // Runs `work` on a worker and answers on the main thread; once the app is
  // shutting down the answer is dropped, since no page waits for it.
  void off_main(std::function<void(Responder, const CancelToken&)> work, const Responder& respond);

  Platform& platform_;
  const Permissions& permissions_;
  Updater& updater_;
  std::string window_;
  RunAsync run_async_;
  SavePaths save_paths_;
  // Last: destroyed first, joining the workers while everything they use
  // still exists.
  Workers workers_;
};

}  // namespace quelvo
