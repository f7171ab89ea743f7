#include "platform/runtime.hpp"

#include <glib.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/fault_point.hpp"
#include "core/log.hpp"

namespace vz {
namespace {

constexpr std::string_view kTarget = "vellumora_zezaze_lib::platform::runtime";

// Asynchronous commands block on the network in their worker, so the pool is
// sized for many at once (fifty polling jobs are normal), not for the cores.
constexpr size_t kWorkerThreads = 64;
// Blocking work can wait on the outside world (a slow disk, a stalled
// download) until its own time limit; each such task holds a thread, so the
// pool grows for new work instead of queueing it behind stuck tasks.
constexpr size_t kMaxBlockingThreads = 512;
constexpr auto kBlockingThreadIdle = std::chrono::seconds(10);

void run_background(const std::function<void()>& fn) { run_guarded(kTarget, "background work failed", fn); }

// Starts one thread running `body`; the failure (no room for another thread)
// as text.
Status start_thread(std::string_view pool_name, std::function<void()> body) {
  try {
    fault_point(kThreadStartFault, pool_name);
    std::thread(std::move(body)).detach();
    return ok();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Starts a thread when work arrives and no thread is idle (up to the most),
// and lets a thread end after it has been idle for a while.
class GrowingPool {
 public:
  explicit GrowingPool(size_t max_threads) : max_threads_(max_threads) {}

  Status post(std::function<void()> fn) {
    std::function<void()> refused;  // destroyed outside the lock
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return ok();
      queue_.push_back(std::move(fn));
      if (queue_.size() <= idle_ || threads_ >= max_threads_) {
        wake_.notify_one();
        return ok();
      }
      ++threads_;
      Status started = start_thread("blocking pool", [this] { run(); });
      if (started) return ok();
      --threads_;
      log::warn(kTarget, "a blocking pool thread could not start", {log::text("error", started.error())});
      // A running thread takes the work when it is free; with none, it is refused.
      if (threads_ > 0) return ok();
      refused = std::move(queue_.back());
      queue_.pop_back();
      return started;
    }
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    queue_.clear();
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woken = wake_.wait_for(lock, kBlockingThreadIdle, [this] { return stopped_ || !queue_.empty(); });
      --idle_;
      if (!woken || stopped_) break;
      std::function<void()> fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      run_background(fn);
      fn = nullptr;
      lock.lock();
    }
    --threads_;
  }

  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopped_ = false;
};

// The asynchronous pool: asio's scheduler, run by threads started one at a
// time, so that a thread that cannot start leaves the pool to the others (the
// library's own start would wait for ever on the ones it had started).
class WorkerPool {
 public:
  Status post(std::function<void()> fn) {
    if (auto running = start_threads(); !running) return running;
    asio::post(pool_, [fn = std::move(fn)] { run_background(fn); });
    return ok();
  }

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // Starts the threads still missing; fails only when none runs.
  Status start_threads() {
    if (full_.load(std::memory_order_acquire)) return ok();
    std::lock_guard lock(mutex_);
    while (started_ < kWorkerThreads) {
      Status started = start_thread("worker pool", [this] { pool_.attach(); });
      if (!started) {
        log::warn(kTarget, "a worker thread could not start", {log::text("error", started.error())});
        return started_ > 0 ? ok() : started;
      }
      ++started_;
    }
    full_.store(true, std::memory_order_release);
    return ok();
  }

 private:
  asio::thread_pool pool_{0};
  std::mutex mutex_;
  size_t started_ = 0;
  std::atomic<bool> full_{false};
};

WorkerPool& workers() {
  static auto* pool = new WorkerPool();
  return *pool;
}

GrowingPool& blocking() {
  static auto* pool = new GrowingPool(kMaxBlockingThreads);
  return *pool;
}

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  run_background(*fn);
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_guarded(std::string_view target, std::string_view what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::without_throwing([&] { log::error(target, what, {log::text("error", e.what())}); });
  } catch (...) {
    log::without_throwing([&] { log::error(target, what); });
  }
}

void post_to_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  // An idle source (not g_main_context_invoke): posted work always runs from
  // the loop, in order, never inside the caller.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, heap, free_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != 0; }

Status spawn(std::function<void()> fn) { return workers().post(std::move(fn)); }

Status spawn_blocking(std::function<void()> fn) { return blocking().post(std::move(fn)); }

Status spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  if (auto running = workers().start_threads(); !running) return running;
  auto timer = std::make_shared<asio::steady_timer>(workers().executor(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code&) { run_background(fn); });
  return ok();
}

}  // namespace vz
