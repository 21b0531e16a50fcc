/*
 * Runs blocking jobs on their own threads, and all of them share one cancel token. start() joins
 * finished threads before adding a new one. shutdown() closes the pool, cancels the token and
 * joins each thread. The token's flag is guarded by a mutex and signalled through a condition
 * variable, so waiting jobs wake as soon as it is set.
 */
#include "workers.h"

#include <atomic>

namespace quelvo {

bool CancelToken::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool CancelToken::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return cancelled_; });
}

void CancelToken::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once.
  changed_.notify_all();
}

const CancelToken& CancelToken::never() {
  static const CancelToken token;
  return token;
}

Workers::~Workers() { shutdown(); }

bool Workers::start(std::function<void(const CancelToken&)> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  reap_locked();
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::thread([this, work = std::move(work), done] {
                      work(token_);
                      // This is set only after work returns, so reap_locked joins just threads
                      // that are already ending.
                      done->store(true);
                    }),
                    done});
  return true;
}

void Workers::shutdown() {
  std::list<Task> running;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    running.swap(tasks_);
  }
  token_.cancel();
  for (auto& task : running) {
    // A task that shuts its own owner down cannot wait for itself.
    if (task.thread.get_id() == std::this_thread::get_id()) {
      task.thread.detach();
    } else if (task.thread.joinable()) {
      task.thread.join();
    }
  }
}

std::size_t Workers::live() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void Workers::reap_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quelvo
