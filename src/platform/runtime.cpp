#include "platform/runtime.hpp"

#include <glib.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vz {
namespace {

// Asynchronous commands block on the network in their worker, so the pool is
// sized for many at once (fifty polling jobs are normal), not for the cores.
constexpr size_t kWorkerThreads = 64;
// Blocking work can wait on the outside world (a slow disk, a stalled
// download) until its own time limit; each such task holds a thread, so the
// pool grows for new work instead of queueing it behind stuck tasks.
constexpr size_t kMaxBlockingThreads = 512;
constexpr auto kBlockingThreadIdle = std::chrono::seconds(10);

// Starts a thread when work arrives and no thread is idle (up to the most),
// and lets a thread end after it has been idle for a while.
class GrowingPool {
 public:
  explicit GrowingPool(size_t max_threads) : max_threads_(max_threads) {}

  void post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(fn));
    if (queue_.size() <= idle_ || threads_ >= max_threads_) {
      wake_.notify_one();
      return;
    }
    ++threads_;
    std::thread([this] { run(); }).detach();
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
      fn();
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

asio::thread_pool& workers() {
  static auto* pool = new asio::thread_pool(kWorkerThreads);
  return *pool;
}

GrowingPool& blocking() {
  static auto* pool = new GrowingPool(kMaxBlockingThreads);
  return *pool;
}

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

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

void spawn(std::function<void()> fn) { asio::post(workers(), std::move(fn)); }

void spawn_blocking(std::function<void()> fn) { blocking().post(std::move(fn)); }

void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(workers().get_executor(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code&) { fn(); });
}

}  // namespace vz
