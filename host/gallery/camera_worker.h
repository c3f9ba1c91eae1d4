// One thread that does all of a program's camera work, in the order it is asked for: the camera
// does one thing at a time anyway, and the plug-in's account is not shared between threads. Other
// threads hand it tasks and, when they need the answer, wait for that task only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "host/session/camera_session.h"

namespace host {

class CameraWorker {
public:
  explicit CameraWorker(std::unique_ptr<CameraSession> session);
  // Stop(), if it has not been called.
  ~CameraWorker();
  CameraWorker(const CameraWorker&) = delete;
  CameraWorker& operator=(const CameraWorker&) = delete;

  // Queues work; its result, or the exception it threw, arrives through the future.
  template <typename Work>
  auto Submit(Work work) -> std::future<std::invoke_result_t<Work, CameraSession&>> {
    using Result = std::invoke_result_t<Work, CameraSession&>;
    auto task = std::make_shared<std::packaged_task<Result(CameraSession&)>>(std::move(work));
    std::future<Result> result = task->get_future();
    Enqueue([task](CameraSession& session) { (*task)(session); });
    return result;
  }

  // Finishes the task under way, drops those still waiting (their futures report it), and closes
  // the camera on its own thread. The worker stays there meanwhile for what that task asks of it;
  // whatever is asked of it from then on is dropped the same way, so no one waits for ever.
  void Stop();

  // Tasks waiting, not counting the one under way.
  size_t waiting() const;

  // Runs task whenever no other has come for the interval: work that keeps an eye on the camera
  // while nobody asks anything of it, and waits behind whatever is asked.
  void WhenIdle(std::chrono::steady_clock::duration interval,
                std::function<void(CameraSession&)> task);

private:
  void Enqueue(std::function<void(CameraSession&)> task);
  void Run();

  std::unique_ptr<CameraSession> session_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void(CameraSession&)>> tasks_;
  bool stopping_ = false;
  std::chrono::steady_clock::duration idleInterval_{};
  // The idle task's interval stretched by what its last run cost (host/session/list_polling.h).
  std::chrono::steady_clock::duration idleWait_{};
  std::function<void(CameraSession&)> idleTask_;
  std::thread thread_;  // last: it starts once the rest is set
};

}  // namespace host
