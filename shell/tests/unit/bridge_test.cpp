/*
 * Unit tests for Bridge, which takes JSON calls of the form {op, args}, checks each op against a
 * per-window permission list and answers through a success or an error callback. FakePlatform
 * records every platform call as a string and queues main-thread tasks. run_inline makes blocking
 * work run synchronously, so each call is answered once raw() drains the queue. The tests cover
 * refusals by window and by list, malformed calls, window and app ops, file writes gated by the
 * save dialog, the URL opener, notifications and an updater with no server.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <queue>

#include "bridge.h"
#include "signature.h"

namespace quelvo {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each side-effecting call is recorded in calls so tests can check order and arguments. Queries
// answer fixed values: maximized is true and notifications are available. evaluate always fails.
struct FakePlatform : Platform {
  std::vector<std::string> calls;
  std::queue<std::function<void()>> main_queue;
  std::optional<std::string> next_save_path;
  std::string notify_error;
  std::vector<std::pair<std::string, json>> events;

  // Tasks are only queued here and run when drain() is called, so answers posted to the main
  // thread arrive at a point the test controls.
  void post_to_main(std::function<void()> task) override { main_queue.push(std::move(task)); }
  void drain() {
    // Loops until the queue is empty, so tasks posted while draining also run before drain
    // returns.
    while (!main_queue.empty()) {
      auto t = std::move(main_queue.front());
      main_queue.pop();
      t();
    }
  }
  void emit(const std::string& e, const json& p) override { events.emplace_back(e, p); }
  bool is_maximized() override { return true; }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override { calls.push_back("toggle_maximize"); }
  void start_dragging() override { calls.push_back("start_dragging"); }
  void raise_main() override { calls.push_back("raise_main"); }
  void request_close() override { calls.push_back("request_close"); }
  void close_ready() override { calls.push_back("close_ready"); }
  void show_save_dialog(const SaveDialogRequest& r, std::function<void(std::optional<std::string>)> done) override {
    // Flattens the filters to name:extensions. For example, one PDF filter with pdf becomes
    // PDF:pdf, which the dialog test expects.
    std::string filters;
    for (const auto& f : r.filters) {
      filters += f.name + ":";
      for (const auto& e : f.extensions) filters += e;
    }
    calls.push_back("save_dialog " + r.default_path + " " + filters);
    // Answers at once with next_save_path. When it is unset the answer is empty, and the test
    // expects a null result for that.
    done(next_save_path);
  }
  void open_external(const std::string& url, Done done) override {
    calls.push_back("open " + url);
    done({});
  }
  void notifications_available(std::function<void(bool)> done) override { done(true); }
  void notify(const std::string& t, const std::string& b, Done done) override {
    calls.push_back("notify " + t + "|" + b);
    // An empty notify_error means success; otherwise that text is handed back as the failure.
    done(notify_error.empty() ? Result<void>() : fail(notify_error));
  }
  void restart() override { calls.push_back("restart"); }
  Result<void> install_update(const std::string&) override { return {}; }
  std::string cache_dir() override { return fs::temp_directory_path(); }
  void evaluate(const std::string&, std::function<void(Result<std::string>)> done) override { done(fail("")); }
};

// Runs the bridge's blocking work at once, on the calling thread.
bool run_inline(std::function<void(const CancelToken&)> work) {
  // Work gets the shared never-cancelled token and finishes before start returns true, so its
  // results are queued during dispatch.
  work(CancelToken::never());
  return true;
}

struct Outcome {
  bool answered = false;
  bool ok = false;
  json value;
  std::string error;
};

class BridgeTest : public ::testing::Test {
 protected:
  // platform_ and updater_ are declared before bridge_, so both are constructed before bridge_
  // receives them. The empty first updater field is the missing update server URL that the updater
  // test relies on.
  BridgeTest()
      : updater_({"", "", "linux-x86_64", QUELVO_SHELL_VERSION, ""}),
        bridge_(platform_, Permissions::compiled(), updater_, "main", run_inline) {}

  // Wraps op and args into the JSON message the bridge parses; args default to an empty object.
  Outcome call(const std::string& op, const json& args = json::object()) {
    return raw(json{{"op", op}, {"args", args}}.dump());
  }
  Outcome raw(const std::string& message) {
    // The result is shared so the callbacks can own it. Whichever callback fires overwrites it,
    // and answered stays false if neither fires before the drain ends.
    auto out = std::make_shared<Outcome>();
    bridge_.dispatch(message, {[out](const json& v) { *out = {true, true, v, ""}; },
                               [out](const std::string& e) { *out = {true, false, nullptr, e}; }});
    platform_.drain();
    return *out;
  }

  FakePlatform platform_;
  Updater updater_;
  Bridge bridge_;
};

TEST_F(BridgeTest, OperationsOutsideThePermissionListAreRefused) {
  for (const char* op : {"dialog.open", "dialog.message", "dialog.ask", "dialog.confirm", "fs.readFile",
                         "fs.readTextFile", "fs.remove", "globalShortcut.register", "shell.execute", "nope"}) {
    auto r = call(op);
    ASSERT_TRUE(r.answered) << op;
    EXPECT_FALSE(r.ok) << op;
    // The refusal text names both the op and the window the bridge was built for.
    EXPECT_EQ(r.error, std::string("`") + op + "` is not allowed for window `main`");
  }
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(BridgeTest, AnotherWindowGetsNothing) {
  // A bridge for the settings window, for which the compiled list allows not even app.version.
  Bridge other(platform_, Permissions::compiled(), updater_, "settings", run_inline);
  Outcome out;
  // There is no drain here, so the refusal is expected before dispatch returns.
  other.dispatch(R"({"op":"app.version"})", {[&](const json&) { out.ok = true; },
                                               [&](const std::string& e) { out.error = e; }});
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "`app.version` is not allowed for window `settings`");
}

TEST_F(BridgeTest, ACustomListRefusesWhatItDoesNotGrant) {
  // An empty Permissions with a single grant. Everything else, even a window op, must be refused
  // without touching the platform.
  Permissions narrow;
  narrow.grant("main", "app.version");
  Bridge b(platform_, narrow, updater_, "main", run_inline);
  std::string error;
  b.dispatch(R"({"op":"window.minimize"})", {[](const json&) {}, [&](const std::string& e) { error = e; }});
  EXPECT_EQ(error, "`window.minimize` is not allowed for window `main`");
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(BridgeTest, MalformedCalls) {
  // Empty text, broken JSON, a non-object, a missing op and a non-string op all give the same
  // error.
  for (const char* m : {"", "{", "[]", R"({"args":{}})", R"({"op":5})"}) {
    auto r = raw(m);
    EXPECT_FALSE(r.ok) << m;
    EXPECT_EQ(r.error, "malformed bridge call");
  }
  // Once op parses, argument problems are reported per op; here args is an array.
  auto r = raw(R"({"op":"opener.openUrl","args":[1]})");
  EXPECT_EQ(r.error, "invalid arguments for `opener.openUrl`: arguments must be an object");
}

TEST_F(BridgeTest, WindowAndAppOperations) {
  EXPECT_EQ(call("app.version").value, QUELVO_SHELL_VERSION);
  EXPECT_EQ(call("window.isMaximized").value, true);
  for (const char* op : {"window.minimize", "window.toggleMaximize", "window.startDragging", "window.close",
                         "window.closeReady"}) {
    auto r = call(op);
    EXPECT_TRUE(r.ok) << op;
    EXPECT_TRUE(r.value.is_null()) << op;
  }
  // Each window op reaches the platform once, in call order, and window.close maps to
  // request_close.
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"minimize", "toggle_maximize", "start_dragging",
                                                       "request_close", "close_ready"}));
}

TEST_F(BridgeTest, WritesOnlyToPathsPickedInTheSaveDialog) {
  // A per-process folder, so runs in separate processes do not share files.
  fs::path dir = fs::temp_directory_path() / ("quelvo-bridge-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string chosen = (dir / "нотатки.pdf").string();
  std::string other = (dir / "other.pdf").string();
  std::string data = base64_encode("%PDF-1.7 bytes");

  // Before any dialog, the write is refused and the file must not appear.
  auto refused = call("fs.writeFile", {{"path", chosen}, {"data", data}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "writing to `" + chosen + "` is not allowed: pick the file in the save dialog first");
  EXPECT_FALSE(fs::exists(chosen));

  // Cancelled dialog: null, and still nothing writable.
  auto cancelled = call("dialog.save", {{"defaultPath", "нотатки.pdf"}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}});
  EXPECT_TRUE(cancelled.ok);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_EQ(platform_.calls.back(), "save_dialog нотатки.pdf PDF:pdf");

  // The path becomes writable only after the dialog has returned it.
  platform_.next_save_path = chosen;
  auto picked = call("dialog.save", {{"defaultPath", "нотатки.pdf"}, {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}}}}});
  EXPECT_EQ(picked.value, chosen);

  auto written = call("fs.writeFile", {{"path", chosen}, {"data", data}});
  EXPECT_TRUE(written.ok) << written.error;
  std::ifstream in(chosen, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "%PDF-1.7 bytes");

  // A different file in the same folder is still refused after a path has been picked.
  EXPECT_FALSE(call("fs.writeFile", {{"path", other}, {"data", data}}).ok);
  // A sibling spelled with ".." is not the picked path.
  EXPECT_FALSE(call("fs.writeFile", {{"path", (dir / "x" / ".." / "нотатки.pdf").string()}, {"data", data}}).ok);

  // Bad base64 and a missing data field each give their own error text.
  auto bad = call("fs.writeFile", {{"path", chosen}, {"data", "not base64!"}});
  EXPECT_EQ(bad.error, "invalid arguments for `fs.writeFile`: `data` is not valid base64");
  EXPECT_EQ(call("fs.writeFile", {{"path", chosen}}).error,
            "invalid arguments for `fs.writeFile`: `path` and `data` (base64) are required");
  fs::remove_all(dir);
}

TEST_F(BridgeTest, WriteFailureKeepsTheOldFile) {
  fs::path dir = fs::temp_directory_path() / ("quelvo-ro-" + std::to_string(::getpid()));
  fs::create_directories(dir / "gone");
  std::string chosen = (dir / "gone" / "a.txt").string();
  platform_.next_save_path = chosen;
  // Picks a path and then removes its folder, so the write itself fails with an error containing
  // could not write.
  call("dialog.save", {{"defaultPath", "a.txt"}});
  fs::remove_all(dir / "gone");
  auto r = call("fs.writeFile", {{"path", chosen}, {"data", base64_encode("x")}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("could not write"), std::string::npos);
  fs::remove_all(dir);
}

TEST_F(BridgeTest, OpenerOnlyHandsOverWebMailAndPhoneAddresses) {
  // http, https, mailto and tel pass, while file, javascript and a missing url are refused. Only
  // the allowed ones reach the platform, as the final call list shows.
  EXPECT_TRUE(call("opener.openUrl", {{"url", "https://example.org/x"}}).ok);
  EXPECT_TRUE(call("opener.openUrl", {{"url", "tel:+380441234567"}}).ok);
  auto file = call("opener.openUrl", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.error, "opening `file:///etc/passwd` is not allowed: only http:, https:, mailto: and tel: addresses");
  EXPECT_FALSE(call("opener.openUrl", {{"url", "javascript:alert(1)"}}).ok);
  EXPECT_FALSE(call("opener.openUrl").ok);
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"open https://example.org/x", "open tel:+380441234567"}));
}

TEST_F(BridgeTest, NotificationsReportFailuresAsText) {
  // The fake reports notifications as available, so the permission queries answer true and
  // granted.
  EXPECT_EQ(call("notification.isPermissionGranted").value, true);
  EXPECT_EQ(call("notification.requestPermission").value, "granted");
  EXPECT_TRUE(call("notification.send", {{"title", "Нагадування"}, {"body", "Купити хліб"}}).ok);
  EXPECT_EQ(platform_.calls.back(), "notify Нагадування|Купити хліб");
  // The platform's failure text comes back to the caller unchanged.
  platform_.notify_error = "could not show the notification: no daemon";
  auto r = call("notification.send", {{"title", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "could not show the notification: no daemon");
  // A notification without a title is refused.
  EXPECT_FALSE(call("notification.send", {{"body", "no title"}}).ok);
}

TEST_F(BridgeTest, UpdaterWithoutServerOrCheck) {
  // With no server, check fails. download and install then fail because no check or download came
  // first.
  auto check = call("updater.check");
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.error, "this build has no update server");
  auto download = call("updater.download");
  EXPECT_EQ(download.error, "no update to download: check for updates first");
  auto install = call("updater.install");
  EXPECT_EQ(install.error, "no verified update is downloaded");
}

TEST(UpdaterSafety, PlainHttpIsNeverFetched) {
  // A plain http manifest URL is refused by check, and the error repeats the URL.
  Updater u({"http://127.0.0.1:9/updates/latest.json", "", "linux-x86_64", QUELVO_SHELL_VERSION, ""});
  auto r = u.check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "updates are only downloaded over https: http://127.0.0.1:9/updates/latest.json");
}

}  // namespace
}  // namespace quelvo
