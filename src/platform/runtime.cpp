#include "platform/runtime.hpp"

#include <glib.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <memory>

namespace vz {
namespace {

// Asynchronous commands block on the network in their worker, so the pool is
// sized for many at once (fifty polling jobs are normal), not for the cores.
constexpr size_t kWorkerThreads = 64;
constexpr size_t kBlockingThreads = 16;

asio::thread_pool& workers() {
  static auto* pool = new asio::thread_pool(kWorkerThreads);
  return *pool;
}

asio::thread_pool& blocking() {
  static auto* pool = new asio::thread_pool(kBlockingThreads);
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

void spawn_blocking(std::function<void()> fn) { asio::post(blocking(), std::move(fn)); }

void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(workers().get_executor(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code&) { fn(); });
}

void shutdown_runtime() {
  workers().stop();
  blocking().stop();
}

}  // namespace vz
