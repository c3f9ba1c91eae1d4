// Progress on standard error while a long job runs, when standard error is a terminal; nothing at
// all when it is not (a log file or a script), whose reader gets the final report only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace host {

std::string FormatBytes(double bytes);       // "12.3 MB"
std::string FormatDuration(double seconds);  // "1:05", "2:03:04"

// One line redrawn in place.
class ProgressLine {
public:
  ProgressLine();
  ~ProgressLine() { Clear(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool shown() const { return shown_; }
  // Redraws the line; at most ten times a second unless forced, so that a card of many small
  // pictures does not spend its time drawing.
  void Show(const std::string& text, bool force = false);
  // "[done/total] text"
  void ShowCount(size_t done, size_t total, const std::string& text);
  void Clear();

private:
  const bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// For one long call that reports nothing on the way (reading the camera's list, deleting all):
// after a second, "what... 3 s" from a helper thread, once a second, until the ticker goes.
class Ticker {
public:
  explicit Ticker(std::string what);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

private:
  void Run();

  const std::string what_;
  ProgressLine line_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace host
