// How the gallery's import is getting on, as the page is told it: one job at a time, each change
// published with a version of its own so that a listener waiting for news hears of every one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/import/import_job.h"

namespace host {

struct ImportState {
  uint64_t job = 0;
  std::string state = "idle";  // idle, running, done, cancelled, failed
  size_t total = 0;
  size_t done = 0;
  size_t saved = 0;
  size_t alreadyThere = 0;
  size_t known = 0;  // in the import history: not fetched again
  std::vector<std::pair<std::string, std::string>> failures;  // picture, reason
  // Why each picture that has a reason was not saved, or saved under another name.
  struct PictureReason {
    std::string id;
    std::string name;
    std::string reason;
  };
  std::vector<PictureReason> reasons;
  std::vector<std::string> warnings;
  std::string current;
  std::string error;  // why the whole job stopped
  // Which reading of the camera's list is current, so that a page learns of a new one (pictures
  // the camera has just taken, a card taken out) without asking.
  uint64_t listVersion = 0;

  nlohmann::json ToJson(const std::string& folder) const;
};

class ImportProgress {
public:
  explicit ImportProgress(std::string folder) : folder_(std::move(folder)) {}

  // A new job of total pictures, running from now: its number; nothing while another runs.
  std::optional<uint64_t> Begin(size_t total);
  void Publish(const std::function<void(ImportState&)>& change);
  // A new reading of the camera's list is current: its version goes out with the state.
  void ListChanged(uint64_t version) {
    Publish([version](ImportState& state) { state.listVersion = version; });
  }
  // What the importer said of one picture; chosenName is the name it had when chosen, for one the
  // importer no longer finds (and so knows by its identifier only).
  void Note(const PictureProgress& picture, const std::string& chosenName);
  // The end of one importer call: last, when it took the job's last pictures; cancelled, when a
  // cancel came during it. Whether the job goes on.
  bool EndCall(const ImportSummary& summary, bool last, bool cancelled);
  // The job ended before its next call: cancelled, or camhost stopping.
  void Cancelled();
  // The job could not start: why.
  void Failed(const std::string& error);
  void RequestCancel() { cancelRequested_ = true; }
  bool cancelRequested() const { return cancelRequested_; }

  struct News {
    bool stopped = false;                 // the server is stopping: no more news
    std::optional<nlohmann::json> state;  // nothing: no change before the deadline
  };
  // The state once it is newer than the version seen (at once when nothing was seen), which seen
  // becomes; nothing new by until.
  News WaitForNews(std::optional<uint64_t>& seen, std::chrono::steady_clock::time_point until);
  // Ends every wait, now and later.
  void Stop();

private:
  const std::string folder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  ImportState state_;
  uint64_t version_ = 0;
  bool stopped_ = false;
  std::atomic<bool> cancelRequested_{false};
};

}  // namespace host
