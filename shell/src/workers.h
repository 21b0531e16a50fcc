// Blocking work that runs beside the main thread (downloads, the installer,
// file writes) belongs to one Workers object. Shutting it down cancels what
// is still running and joins every thread, so no worker outlives the objects
// it reports to: main() shuts the workers down before it destroys the
// platform, and the destructor does the same for any other owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quelvo {

// Read by a worker to learn that its result is no longer wanted. Long work
// polls cancelled() or sleeps through wait_for() so it wakes at once.
class CancelToken {
 public:
  bool cancelled() const;
  // Waits up to `timeout`; true as soon as (or if already) cancelled.
  bool wait_for(std::chrono::milliseconds timeout) const;
  void cancel();

  // A token that is never cancelled, for work run inline.
  static const CancelToken& never();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool cancelled_ = false;
};

class Workers {
 public:
  Workers() = default;
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `work` on a thread of its own. Once shut down, nothing more is
  // started and the answer is false.
  bool start(std::function<void(const CancelToken&)> work);

  // Cancels every running task and waits until all have returned. Idempotent.
  void shutdown();

  // Threads started and not yet joined (finished ones are joined lazily).
  std::size_t live() const;

 private:
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked();

  mutable std::mutex mutex_;
  std::list<Task> tasks_;
  bool closed_ = false;
  CancelToken token_;
};

}  // namespace quelvo
