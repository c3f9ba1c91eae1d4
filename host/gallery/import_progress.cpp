#include "host/gallery/import_progress.h"

namespace host {

nlohmann::json ImportState::ToJson(const std::string& folder) const {
  nlohmann::json failed = nlohmann::json::array();
  for (const auto& [picture, reason] : failures)
    failed.push_back({{"picture", picture}, {"reason", reason}});
  return {{"job", job},         {"state", state},       {"total", total},
          {"done", done},       {"saved", saved},       {"alreadyThere", alreadyThere},
          {"known", known},     {"warnings", warnings}, {"failed", failed},
          {"current", current}, {"error", error},       {"folder", folder}};
}

std::optional<uint64_t> ImportProgress::Begin(size_t total) {
  uint64_t job = 0;
  {
    std::lock_guard lock(mutex_);
    if (state_.state == "running") return std::nullopt;
    state_ = ImportState{};
    job = ++version_;
    state_.job = job;
    state_.state = "running";
    state_.total = total;
  }
  changed_.notify_all();
  cancelRequested_ = false;
  return job;
}

void ImportProgress::Publish(const std::function<void(ImportState&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(state_);
    ++version_;
  }
  changed_.notify_all();
}

ImportProgress::News ImportProgress::WaitForNews(std::optional<uint64_t>& seen,
                                                 std::chrono::steady_clock::time_point until) {
  News news;
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [&] { return stopped_ || !seen || *seen != version_; });
  if (stopped_) {
    news.stopped = true;
  } else if (!seen || *seen != version_) {
    seen = version_;
    news.state = state_.ToJson(folder_);
  }
  return news;
}

void ImportProgress::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace host
