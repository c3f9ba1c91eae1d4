#include "host/gallery/camera_worker.h"

#include <algorithm>

#include "host/session/list_polling.h"

namespace host {

CameraWorker::CameraWorker(std::unique_ptr<CameraSession> session)
    : session_(std::move(session)), thread_([this] { Run(); }) {}

CameraWorker::~CameraWorker() { Stop(); }

void CameraWorker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

size_t CameraWorker::waiting() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void CameraWorker::WhenIdle(std::chrono::steady_clock::duration interval,
                            std::function<void(CameraSession&)> task) {
  {
    std::lock_guard lock(mutex_);
    idleInterval_ = interval;
    idleTask_ = std::move(task);
  }
  wake_.notify_one();
}

void CameraWorker::Enqueue(std::function<void(CameraSession&)> task) {
  {
    std::lock_guard lock(mutex_);
    // Asked for once stopping: dropped when this returns, which breaks its promise.
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void CameraWorker::Run() {
  for (;;) {
    std::function<void(CameraSession&)> task;
    bool idle = false;
    {
      std::unique_lock lock(mutex_);
      const auto due = [this] { return stopping_ || !tasks_.empty(); };
      if (!idleTask_) {
        wake_.wait(lock, due);
      } else if (!wake_.wait_for(lock, std::max(idleInterval_, idleWait_), due)) {
        task = idleTask_;
        idle = true;
      }
      if (stopping_) break;
      if (!task) {
        if (tasks_.empty()) continue;  // the idle task was set meanwhile
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
    }
    const auto start = std::chrono::steady_clock::now();
    task(*session_);
    if (idle) {
      std::lock_guard lock(mutex_);
      idleWait_ = NextListReading(idleInterval_, std::chrono::steady_clock::now() - start);
    }
  }
  // Dropped tasks break their promises, so whoever waits hears of it; the camera closes here,
  // on the thread that used it.
  std::deque<std::function<void(CameraSession&)>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
  }
  dropped.clear();
  session_.reset();
}

}  // namespace host
