/*
 * Turns JSON calls from the page into native work and answers each one through a Responder.
 * dispatch parses the call, applies this window's permission check and hands a valid name and
 * argument object to run. run validates each operation's arguments and either calls the platform
 * directly or moves blocking work to a worker through off_main. SavePaths links two operations:
 * dialog.save records the path the user picked, and fs.writeFile accepts only a path recorded that
 * way.
 */
#include "bridge.h"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "config.h"
#include "link_policy.h"
#include "signature.h"

namespace quelvo {

using nlohmann::json;

// The mutex guards the set, so a dialog answer and a write check can happen on different threads.
void SavePaths::allow(const std::string& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(path);
}

bool SavePaths::allowed(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return paths_.count(path) > 0;
}

Result<void> write_file_atomically(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  fs::path target(path);
  fs::path tmp = target;
  // The temporary file sits next to the target, so the final rename stays in one folder; the
  // process id keeps two running copies from sharing the file.
  tmp += ".quelvo-" + std::to_string(::getpid()) + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("could not write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // Checking the stream state after flush catches a failed write; the partial temporary file is
    // then deleted so nothing is left behind.
    if (!out) {
      out.close();
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return fail("could not write " + path);
    }
  }
  std::error_code ec;
  // The rename replaces the target in one step; on failure the target is untouched and the
  // temporary file is removed.
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return fail("could not write " + path + ": " + ec.message());
  }
  return {};
}

namespace {

std::string bad_args(const std::string& op, const std::string& why) {
  return "invalid arguments for `" + op + "`: " + why;
}

// Returns null both for a missing key and for a value of any other type, so callers treat the two
// alike.
const json* string_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return nullptr;
  return &*it;
}

}  // namespace

Bridge::Bridge(Platform& platform, const Permissions& permissions, Updater& updater, std::string window,
               RunAsync run_async)
    : platform_(platform),
      permissions_(permissions),
      updater_(updater),
      window_(std::move(window)),
      run_async_(std::move(run_async)) {
  // By default, work goes to this bridge's own workers; an injected function replaces them, for
  // example to run work inline.
  if (!run_async_) {
    run_async_ = [this](std::function<void(const CancelToken&)> work) { return workers_.start(std::move(work)); };
  }
}

Bridge::~Bridge() { shutdown(); }

void Bridge::shutdown() { workers_.shutdown(); }

void Bridge::dispatch(std::string_view message, const Responder& respond) {
  // Parses without exceptions, so bad JSON yields a discarded value instead of throwing.
  json call = json::parse(message, nullptr, false);
  if (call.is_discarded() || !call.is_object() || !call.contains("op") || !call["op"].is_string()) {
    respond.reject("malformed bridge call");
    return;
  }
  std::string op = call["op"].get<std::string>();
  // Missing or null args become an empty object, so operations without arguments may omit them.
  json args = call.value("args", json::object());
  if (args.is_null()) args = json::object();
  // The permission check comes before the argument checks, so a forbidden operation is refused
  // whatever its arguments.
  if (auto allowed = permissions_.check(window_, op); !allowed) {
    respond.reject(allowed.error());
    return;
  }
  if (!args.is_object()) {
    respond.reject(bad_args(op, "arguments must be an object"));
    return;
  }
  run(op, args, respond);
}

void Bridge::off_main(std::function<void(Responder, const CancelToken&)> work, const Responder& respond) {
  Platform* platform = &platform_;
  // The worker gets a Responder whose answers are posted to the main thread, which keeps the rule
  // that page answers happen there.
  bool started = run_async_([work = std::move(work), respond, platform](const CancelToken& cancel) {
    const CancelToken* token = &cancel;
    Responder on_main{[respond, platform, token](const json& value) {
                        // After cancellation, the answer is dropped instead of being posted to a
                        // platform that is going away.
                        if (token->cancelled()) return;
                        platform->post_to_main([respond, value] { respond.resolve(value); });
                      },
                      [respond, platform, token](const std::string& error) {
                        if (token->cancelled()) return;
                        platform->post_to_main([respond, error] { respond.reject(error); });
                      }};
    work(on_main, cancel);
  });
  // When no worker can start, the call is refused at once on the calling thread.
  if (!started) respond.reject("the app is shutting down");
}

void Bridge::run(const std::string& op, const json& args, const Responder& respond) {
  if (op == "app.version") {
    respond.resolve(std::string(config::kVersion));
  } else if (op == "window.isMaximized") {
    respond.resolve(platform_.is_maximized());
  } else if (op == "window.minimize") {
    platform_.minimize();
    respond.resolve(nullptr);
  } else if (op == "window.toggleMaximize") {
    platform_.toggle_maximize();
    respond.resolve(nullptr);
  } else if (op == "window.startDragging") {
    platform_.start_dragging();
    respond.resolve(nullptr);
  } else if (op == "window.close") {
    // Answered first, so the reply leaves before the close begins.
    respond.resolve(nullptr);
    platform_.request_close();
  } else if (op == "window.closeReady") {
    respond.resolve(nullptr);
    platform_.close_ready();
  } else if (op == "dialog.save") {
    SaveDialogRequest request;
    if (auto* p = string_arg(args, "defaultPath")) request.default_path = p->get<std::string>();
    // A null filters value counts as absent; any malformed filter rejects the whole call.
    if (auto f = args.find("filters"); f != args.end() && !f->is_null()) {
      if (!f->is_array()) return respond.reject(bad_args(op, "`filters` must be a list"));
      for (const auto& item : *f) {
        if (!item.is_object() || !item.contains("name") || !item["name"].is_string() ||
            !item.contains("extensions") || !item["extensions"].is_array()) {
          return respond.reject(bad_args(op, "each filter needs a `name` and a list of `extensions`"));
        }
        SaveFilter filter{item["name"].get<std::string>(), {}};
        for (const auto& ext : item["extensions"]) {
          if (!ext.is_string()) return respond.reject(bad_args(op, "extensions must be texts"));
          filter.extensions.push_back(ext.get<std::string>());
        }
        request.filters.push_back(std::move(filter));
      }
    }
    platform_.show_save_dialog(request, [this, respond](std::optional<std::string> path) {
      // A cancelled dialog resolves with null and records nothing.
      if (!path) return respond.resolve(nullptr);
      // The path is recorded before the answer, so a write the page sends after it is accepted;
      // paths are compared as exact text.
      save_paths_.allow(*path);
      respond.resolve(*path);
    });
  } else if (op == "fs.writeFile") {
    const json* path = string_arg(args, "path");
    const json* data = string_arg(args, "data");
    if (!path || !data) return respond.reject(bad_args(op, "`path` and `data` (base64) are required"));
    std::string target = path->get<std::string>();
    // Only a path the user picked in the save dialog during this run may be written.
    if (!save_paths_.allowed(target)) {
      return respond.reject("writing to `" + target + "` is not allowed: pick the file in the save dialog first");
    }
    auto bytes = base64_decode(data->get<std::string>());
    if (!bytes) return respond.reject(bad_args(op, "`data` is not valid base64"));
    off_main(
        [target, bytes = std::move(*bytes)](Responder r, const CancelToken&) {
          // Never cut short: the write is atomic and quick, and its
          // answer may be the last thing the page waits for.
          auto written = write_file_atomically(target, bytes);
          written ? r.resolve(nullptr) : r.reject(written.error());
        },
        respond);
  } else if (op == "opener.openUrl") {
    const json* url = string_arg(args, "url");
    if (!url) return respond.reject(bad_args(op, "`url` is required"));
    std::string u = url->get<std::string>();
    // The address is checked here, before the platform is asked to open anything.
    if (!is_openable_externally(u)) {
      return respond.reject("opening `" + u + "` is not allowed: only http:, https:, mailto: and tel: addresses");
    }
    platform_.open_external(u, [respond](Result<void> opened) {
      opened ? respond.resolve(nullptr) : respond.reject(opened.error());
    });
  } else if (op == "notification.isPermissionGranted") {
    platform_.notifications_available([respond](bool ok) { respond.resolve(ok); });
  } else if (op == "notification.requestPermission") {
    // Availability is reported to the page as the words "granted" or "denied".
    platform_.notifications_available([respond](bool ok) { respond.resolve(ok ? "granted" : "denied"); });
  } else if (op == "notification.send") {
    const json* title = string_arg(args, "title");
    if (!title) return respond.reject(bad_args(op, "`title` is required"));
    // The body is optional; a missing or non-text body becomes empty text.
    const json* body = string_arg(args, "body");
    platform_.notify(title->get<std::string>(), body ? body->get<std::string>() : std::string(),
                     [respond](Result<void> shown) {
                       shown ? respond.resolve(nullptr) : respond.reject(shown.error());
                     });
  } else if (op == "process.restart") {
    platform_.restart();
  } else if (op == "updater.check") {
    off_main(
        [this](Responder r, const CancelToken& cancel) {
          // There are three outcomes: an error rejects, no update resolves with null, and a found
          // update resolves with version, notes and a date, which is null when the date text is
          // empty.
          auto checked = updater_.check(cancel);
          if (!checked) return r.reject(checked.error());
          const auto& found = *checked;
          if (!found) return r.resolve(nullptr);
          r.resolve(json{{"version", found->version},
                         {"body", found->notes},
                         {"date", found->pub_date.empty() ? json(nullptr) : json(found->pub_date)}});
        },
        respond);
  } else if (op == "updater.download") {
    Platform* platform = &platform_;
    off_main(
        [this, platform](Responder r, const CancelToken& cancel) {
          auto downloaded = updater_.download(
              [platform, &cancel](const json& event) {
                if (cancel.cancelled()) return;
                platform->post_to_main([platform, event] { platform->emit("updater:progress", event); });
              },
              cancel);
          downloaded ? r.resolve(nullptr) : r.reject(downloaded.error());
        },
        respond);
  } else if (op == "updater.install") {
    Platform* platform = &platform_;
    off_main(
        [this, platform](Responder r, const CancelToken& cancel) {
          // The update is staged in the platform's cache folder first, and the staged path is what
          // the installer receives.
          auto path = updater_.stage(platform->cache_dir());
          if (!path) return r.reject(path.error());
          // An installer already running is waited for, never killed: a
          // package manager stopped halfway leaves a broken install. One
          // is just never started while the app shuts down.
          if (cancel.cancelled()) return r.reject("the app is shutting down");
          auto installed = platform->install_update(*path);
          installed ? r.resolve(nullptr) : r.reject(installed.error());
        },
        respond);
  } else {
    // Any other name is refused, even one the permission check let through.
    respond.reject("unknown operation `" + op + "`");
  }
}

}  // namespace quelvo
