#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "bridge.h"

namespace quelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Long enough that a worker still running when its owner is gone cannot be
// missed, far longer than a prompt shutdown takes even on a loaded machine.
constexpr auto kSlow = 20s;
constexpr auto kPrompt = 5s;

// Set once, waited for from another thread.
class Flag {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

TEST(Workers, DestroyingTheOwnerCancelsAndJoinsASlowTask) {
  Flag started;
  std::atomic<bool> saw_cancel{false}, returned{false};
  auto t0 = Clock::now();
  {
    Workers workers;
    ASSERT_TRUE(workers.start([&](const CancelToken& cancel) {
      started.set();
      saw_cancel = cancel.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kSlow));
      returned = true;
    }));
    ASSERT_TRUE(started.wait(kPrompt));
  }
  EXPECT_LT(Clock::now() - t0, kPrompt);
  // Joined, not left behind: the task had finished when the owner was gone.
  EXPECT_TRUE(returned);
  EXPECT_TRUE(saw_cancel);
}

TEST(Workers, NothingStartsAfterShutdownAndFinishedTasksAreReaped) {
  Workers workers;
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(workers.start([&](const CancelToken&) { ++ran; }));
  auto deadline = Clock::now() + kPrompt;
  while (ran < 3 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(ran, 3);
  // The next start joins those that have finished.
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(workers.start([&](const CancelToken&) { ++ran; }));
  EXPECT_LE(workers.live(), 1u);
  workers.shutdown();
  EXPECT_EQ(ran, 4);
  EXPECT_EQ(workers.live(), 0u);
  EXPECT_FALSE(workers.start([&](const CancelToken&) { ++ran; }));
  workers.shutdown();  // again: harmless
  EXPECT_EQ(ran, 4);
}

// A platform that notices being used once it counts as destroyed. Worker
// threads post to it, so it is safe to call from any thread.
struct WatchedPlatform : Platform {
  std::mutex mutex;
  bool gone = false;
  int calls_after_gone = 0;
  int posted = 0;

  void touch() {
    std::lock_guard lock(mutex);
    if (gone) ++calls_after_gone;
  }
  void post_to_main(std::function<void()>) override {
    touch();
    std::lock_guard lock(mutex);
    ++posted;
  }
  void emit(const std::string&, const json&) override { touch(); }
  bool is_maximized() override { return false; }
  void minimize() override {}
  void toggle_maximize() override {}
  void start_dragging() override {}
  void raise_main() override {}
  void request_close() override {}
  void close_ready() override {}
  void show_save_dialog(const SaveDialogRequest&, std::function<void(std::optional<std::string>)>) override {}
  void open_external(const std::string&, Done) override {}
  void notifications_available(std::function<void(bool)>) override {}
  void notify(const std::string&, const std::string&, Done) override {}
  void restart() override {}
  Result<void> install_update(const std::string&) override {
    touch();
    return {};
  }
  std::string cache_dir() override {
    touch();
    return "/nonexistent";
  }
  void evaluate(const std::string&, std::function<void(Result<std::string>)>) override {}
};

// The manifest comes at once; the package trickles in a byte every few
// milliseconds until the transfer is cancelled, like a stalled mirror.
struct SlowServer {
  Flag package_started;
  std::atomic<bool> cancelled{false};

  Fetch fetch() {
    return [this](const std::string& url, std::size_t, const FetchProgress& progress,
                  const CancelToken& cancel) -> Result<std::string> {
      if (url.ends_with("latest.json")) {
        return std::string(R"({"version":"9.0.0","url":"https://updates.invalid/q.deb","signature":"x"})");
      }
      progress.on_started(0);
      package_started.set();
      std::string body;
      auto end = Clock::now() + kSlow;
      while (Clock::now() < end) {
        if (cancel.wait_for(5ms)) {
          cancelled = true;
          return fail("the download was cancelled");
        }
        body.push_back('x');
        progress.on_chunk(1);
      }
      return body;
    };
  }
};

TEST(BridgeShutdown, ADownloadInFlightEndsBeforeTheBridgeIsGone) {
  SlowServer server;
  WatchedPlatform platform;
  Updater updater({"https://updates.invalid/latest.json", "", "linux-x86_64", QUELVO_SHELL_VERSION, ""}, server.fetch());
  ASSERT_TRUE(updater.check());
  auto bridge = std::make_unique<Bridge>(platform, Permissions::compiled(), updater);
  bridge->dispatch(R"({"op":"updater.download"})", {[](const json&) {}, [](const std::string&) {}});
  ASSERT_TRUE(server.package_started.wait(kPrompt));

  auto t0 = Clock::now();
  bridge.reset();
  EXPECT_LT(Clock::now() - t0, kPrompt);
  EXPECT_TRUE(server.cancelled);
  {
    std::lock_guard lock(platform.mutex);
    platform.gone = true;
  }
  // A worker left running would go on reporting progress to the platform.
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(platform.mutex);
  EXPECT_EQ(platform.calls_after_gone, 0);
}

TEST(BridgeShutdown, CallsAfterShutdownAreRefusedAndNoInstallerStarts) {
  WatchedPlatform platform;
  SlowServer server;
  Updater updater({"https://updates.invalid/latest.json", "", "linux-x86_64", QUELVO_SHELL_VERSION, ""}, server.fetch());
  Bridge bridge(platform, Permissions::compiled(), updater);
  bridge.shutdown();
  std::string error;
  bridge.dispatch(R"({"op":"updater.install"})", {[](const json&) {}, [&](const std::string& e) { error = e; }});
  EXPECT_EQ(error, "the app is shutting down");
  std::lock_guard lock(platform.mutex);
  EXPECT_EQ(platform.posted, 0);
}

}  // namespace
}  // namespace quelvo
