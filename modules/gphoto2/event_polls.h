// When an item open takes the camera's queued events. Taking them is a round trip to the camera (a
// Nikon answers a GetEvent request each time), and an import opens two items per picture, several
// a millisecond: taking them at every open cost more than a fifth of an import of small pictures.
// Taken at most once an interval instead, a photo just taken shows at the first open at least an
// interval after they were last taken: soon enough for a person looking, a few times a second
// during an import.
#pragma once

#include <chrono>

namespace gphoto2_module {

inline constexpr std::chrono::milliseconds kEventPollInterval{50};

class EventPolls {
public:
  using Clock = std::chrono::steady_clock;

  explicit EventPolls(Clock::duration interval = kEventPollInterval) : interval_(interval) {}

  // Whether the events are to be taken at now; true counts as taking them.
  bool Due(Clock::time_point now) {
    if (taken_ && now - last_ < interval_) return false;
    Taken(now);
    return true;
  }
  // The events were taken anyway (a read of the folders takes them).
  void Taken(Clock::time_point now) {
    taken_ = true;
    last_ = now;
  }

private:
  Clock::duration interval_;
  Clock::time_point last_{};
  bool taken_ = false;
};

}  // namespace gphoto2_module
