// Where work runs: the main thread's event loop (plain commands, window work),
// the worker pool (asynchronous commands, timers, network) and the blocking pool
// (file, image and media work).
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string_view>
#include <type_traits>

#include "core/result.hpp"

namespace vz {

// Runs `fn`; what it throws is logged under `target` as `what` and goes no
// further: work beside a request never ends the host.
void run_guarded(std::string_view target, std::string_view what, const std::function<void()>& fn);

// Queues `fn` on the main thread's event loop and returns at once.
void post_to_main(std::function<void()> fn);
// True on the thread that owns the main event loop.
[[nodiscard]] bool on_main_thread();

// Runs `fn` on the main thread and waits for its result; runs it directly
// when called on the main thread already.
template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return fn();
  std::packaged_task<R()> task(std::forward<F>(fn));
  auto future = task.get_future();
  auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
  post_to_main([shared] { (*shared)(); });
  return future.get();
}

// Each queues `fn` on its pool; the failure says why no thread can run it (the
// system has no room for one), and `fn` is then dropped unrun. Whatever `fn`
// throws is logged, never left to end the host.
[[nodiscard]] Status spawn(std::function<void()> fn);
[[nodiscard]] Status spawn_blocking(std::function<void()> fn);
[[nodiscard]] Status spawn_after(std::chrono::milliseconds delay, std::function<void()> fn);

// Runs `fn` on the blocking pool and waits (for use from worker threads); on
// this thread when the pool cannot take it.
template <class F>
auto run_blocking(F&& fn) -> std::invoke_result_t<F> {
  using R = std::invoke_result_t<F>;
  auto shared = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
  auto future = shared->get_future();
  if (!spawn_blocking([shared] { (*shared)(); })) (*shared)();
  return future.get();
}

}  // namespace vz
