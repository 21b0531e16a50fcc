// The one seam between the shell's logic and the operating system. The GTK
// backend lives in gtk/; a Windows backend goes beside it and implements the
// same class. Every method is called on the main (UI) thread unless noted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace quelvo {

struct SaveFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveDialogRequest {
  std::string default_path;
  std::vector<SaveFilter> filters;
};

// Completion callbacks of operations that end later.
using Done = std::function<void(Result<void>)>;

// The answer to one page call; always used on the main thread.
struct Responder {
  std::function<void(const nlohmann::json&)> resolve;
  std::function<void(const std::string&)> reject;
};

// One file served to the page from the app's own scheme.
struct Resource {
  std::string content_type;
  std::string body;
};

struct WindowShape {
  std::string label;
  std::string title;
  std::string url;  // absolute address of the entry page
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool centred = true, decorations = false, resizable = true, shadow = true;
  std::string icon_png;  // window icon; empty for none
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Safe to call from any thread: runs the task on the main thread.
  virtual void post_to_main(std::function<void()> task) = 0;

  // Events to every page listener.
  virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

  // Window `main`.
  virtual bool is_maximized() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void start_dragging() = 0;
  // Raise, un-minimise and focus (the quick-note shortcut).
  virtual void raise_main() = 0;
  // Asks the page to flush and then quits (see CloseProtocol).
  virtual void request_close() = 0;
  // The page has flushed: quit now if a close is pending.
  virtual void close_ready() = 0;

  virtual void show_save_dialog(const SaveDialogRequest& request,
                                std::function<void(std::optional<std::string> path)> done) = 0;

  // Hands an already vetted address to the system's default handler.
  virtual void open_external(const std::string& url, Done done) = 0;

  // System notifications.
  virtual void notifications_available(std::function<void(bool)> done) = 0;
  virtual void notify(const std::string& title, const std::string& body, Done done) = 0;

  // Ends the process and starts it again.
  virtual void restart() = 0;

  // Installs a verified update package. Blocks: called on a worker thread.
  virtual Result<void> install_update(const std::string& package_path) = 0;

  // Where downloaded updates are kept before installing. Any thread.
  virtual std::string cache_dir() = 0;

  // Runs a script in the page and answers with its JSON result (test builds).
  virtual void evaluate(const std::string& script, std::function<void(Result<std::string> json)> done) = 0;
};

// Start-up and the event loop, used by main() only.
class PlatformApp : public Platform {
 public:
  using Dispatch = std::function<void(const std::string& message, const Responder& respond)>;
  using Serve = std::function<Result<Resource>(const std::string& path)>;

  // Creates the window with its web view, the page-start script and the
  // bridge, or says why the window cannot be created.
  virtual Result<void> create_window(const WindowShape& shape, const std::string& page_script, Dispatch dispatch,
                                     Serve serve) = 0;
  // System-wide shortcut Ctrl+Alt+N, or why it cannot be had.
  virtual Result<void> register_shortcut(std::function<void()> on_press) = 0;
  // Runs until the window closes; true when a restart was asked for.
  virtual bool run() = 0;
  // Shows a fatal start-up error as well as the platform allows.
  virtual void show_fatal(const std::string& message) = 0;
};

// Fails when no display can be opened.
Result<std::unique_ptr<PlatformApp>> make_platform_app(int* argc, char*** argv);

}  // namespace quelvo
