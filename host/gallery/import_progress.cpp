/*
 * Holds the state of one import job at a time and hands it to waiting listeners. Begin starts a
 * job, and Note, EndCall, Cancelled and Failed change it through Publish, which raises version_
 * and wakes the waiters. WaitForNews compares version_ with the number a listener saw last, so it
 * sends the newest state, not each step. mutex_ guards the state, the version and the stop flag.
 */
#include "host/gallery/import_progress.h"

#include "host/import/skip_reason.h"
#include "host/session/picture_list.h"

namespace host {

nlohmann::json ImportState::ToJson(const std::string& folder) const {
  nlohmann::json failed = nlohmann::json::array();
  for (const auto& [picture, reason] : failures)
    failed.push_back({{"picture", picture}, {"reason", reason}});
  // Given once the job has ended: every change of a running job goes to each listener whole, and a
  // card of thousands of known pictures would send its thousands of reasons each time.
  nlohmann::json why = nlohmann::json::array();
  if (state != "running") {
    for (const PictureReason& picture : reasons) {
      why.push_back({{"id", picture.id}, {"name", picture.name}, {"reason", picture.reason}});
    }
  }
  return {{"job", job},         {"state", state},
          {"total", total},     {"done", done},
          {"saved", saved},     {"alreadyThere", alreadyThere},
          {"known", known},     {"warnings", warnings},
          {"failed", failed},   {"reasons", why},
          {"current", current}, {"error", error},
          {"folder", folder},   {"listVersion", listVersion}};
}

std::optional<uint64_t> ImportProgress::Begin(size_t total) {
  uint64_t job = 0;
  {
    std::lock_guard lock(mutex_);
    // Tested under the same lock that sets "running", so two requests at once cannot both start a
    // job.
    if (state_.state == "running") return std::nullopt;
    const uint64_t listVersion = state_.listVersion;  // the list's, not the job's
    state_ = ImportState{};
    state_.listVersion = listVersion;
    // The version doubles as the job's number: at version 7 the new job is 8. Later changes raise
    // version_ but leave job alone.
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
    // change runs with mutex_ held, so it must not call anything that takes the lock again.
    change(state_);
    ++version_;
  }
  changed_.notify_all();
}

void ImportProgress::Note(const PictureProgress& picture, const std::string& chosenName) {
  Publish([&](ImportState& state) {
    // A failed picture with a reason is listed twice: here by identifier, and in failures below.
    if (picture.outcome != PictureOutcome::kFetching && !picture.reason.empty()) {
      state.reasons.push_back({picture.id, Printable(picture.name), picture.reason});
    }
    switch (picture.outcome) {
      case PictureOutcome::kFetching:
        state.current = picture.name;
        // Returns past the ++done below: a picture that reports fetching and then its outcome
        // counts once.
        return;
      case PictureOutcome::kSaved:
      case PictureOutcome::kMoved:
        ++state.saved;
        break;
      case PictureOutcome::kAlreadyThere:
        ++state.alreadyThere;
        break;
      case PictureOutcome::kKnown:
        ++state.known;
        break;
      case PictureOutcome::kUnknown:
        // Deleted since it was chosen: the importer knows only its identifier.
        state.failures.emplace_back(Printable(chosenName), kNoLongerOnCamera);
        break;
      default:
        state.failures.emplace_back(Printable(picture.name), picture.reason);
        break;
    }
    ++state.done;
  });
}

// Closes one call of a job and returns whether the next should follow. An error outranks a cancel,
// and a cancel outranks the end. In a job of two calls, the first (last false) stays "running" and
// returns true; the second (last true) becomes "done" and returns false.
bool ImportProgress::EndCall(const ImportSummary& summary, bool last, bool cancelled) {
  const std::string error = !summary.busy.empty()         ? summary.busy
                            : !summary.setupError.empty() ? summary.setupError
                                                          : summary.outputError;
  Publish([&](ImportState& state) {
    for (const std::string& warning : summary.warnings) state.warnings.push_back(warning);
    if (!error.empty()) {
      state.state = "failed";
      state.error = error;
    } else if (summary.stopped || cancelled) {
      state.state = "cancelled";
    } else if (last) {
      state.state = "done";
    }
    if (state.state != "running") state.current.clear();
  });
  return error.empty() && !summary.stopped && !cancelled && !last;
}

void ImportProgress::Cancelled() {
  Publish([](ImportState& state) {
    state.state = "cancelled";
    state.current.clear();
  });
}

void ImportProgress::Failed(const std::string& error) {
  Publish([&](ImportState& state) {
    state.state = "failed";
    state.error = error;
  });
}

// An empty seen gets the current state at once. With seen at 4 and version_ at 7, the caller gets
// one state and seen becomes 7. When until passes with no change, seen stays as it was and no
// state is filled in.
ImportProgress::News ImportProgress::WaitForNews(std::optional<uint64_t>& seen,
                                                 std::chrono::steady_clock::time_point until) {
  News news;
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, until, [&] { return stopped_ || !seen || *seen != version_; });
  // Stopping comes before any unseen change, so a last state may go undelivered.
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
    // Set under the lock, so a waiter cannot miss it between testing its condition and going to
    // sleep.
    stopped_ = true;
  }
  changed_.notify_all();
}

}  // namespace host
