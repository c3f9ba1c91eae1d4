/*
 * Formats sizes and times, and draws a status line on standard error when that is a terminal.
 * ProgressLine redraws in place and has no lock of its own; Ticker drives one from a helper
 * thread, which ends before the line is cleared. The mutex guards the flag that stops the thread.
 */
#include "host/session/progress.h"

#include <cstdio>

#include "host/os/host_os.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kTickerDelay = std::chrono::seconds(1);
constexpr auto kTickerInterval = std::chrono::seconds(1);

}  // namespace

std::string FormatBytes(double bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  // Units step by 1000, not 1024: 12345678 is divided twice and shows as "12.3 MB". Beyond TB the
  // number just grows.
  while (bytes >= 1000 && unit < 4) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

std::string FormatDuration(double seconds) {
  // Rounds to the nearest second before splitting, so 64.6 becomes 65 and shows as "1:05".
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

ProgressLine::ProgressLine() : shown_(StandardErrorIsTerminal()) {}

void ProgressLine::Show(const std::string& text, bool force) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  // The first drawing after a Clear is not held back, since drawn_ is false again.
  if (!force && drawn_ && now - last_ < kRedrawInterval) return;
  last_ = now;
  drawn_ = true;
  std::fprintf(stderr, "\r\033[K%s", text.c_str());
  std::fflush(stderr);
}

void ProgressLine::ShowCount(size_t done, size_t total, const std::string& text) {
  if (!shown_) return;
  // The last count is forced, or the redraw limit could leave the line short of the total.
  Show("[" + std::to_string(done) + "/" + std::to_string(total) + "] " + text, done == total);
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

Ticker::Ticker(std::string what) : what_(std::move(what)) {
  if (line_.shown()) thread_ = std::thread([this] { Run(); });
}

Ticker::~Ticker() {
  if (!thread_.joinable()) return;
  {
    // Set under the mutex, so the change cannot fall between Run's check of the flag and its wait,
    // where the wake-up would be lost.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
  line_.Clear();
}

void Ticker::Run() {
  const Clock::time_point start = Clock::now();
  std::unique_lock lock(mutex_);
  // Each deadline is counted from the one before, so drawing time does not add up to a drift. A
  // call that ends within the first second draws nothing.
  for (auto next = start + kTickerDelay; !wake_.wait_until(lock, next, [this] { return done_; });
       next += kTickerInterval) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start);
    line_.Show(what_ + "... " + std::to_string(seconds.count()) + " s", true);
  }
}

}  // namespace host
