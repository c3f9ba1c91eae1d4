// When item opens take the camera's queued events: on a made-up clock, so no test waits.
#include <gtest/gtest.h>

#include <chrono>

#include "modules/gphoto2/event_polls.h"

namespace gphoto2_module {
namespace {

using std::chrono::milliseconds;

TEST(EventPolls, ItemOpensTakeTheEventsAtMostOnceAnInterval) {
  enum class Kind { kOpen, kRead };
  struct Step {
    int at;  // milliseconds
    Kind kind;
    bool taken;  // whether the open takes the events (reads always do)
  };
  const Step steps[] = {
      {0, Kind::kOpen, true},                               // the first open takes them
      {1, Kind::kOpen, false},                              // an import's next opens do not
      {49, Kind::kOpen, false},   {50, Kind::kOpen, true},  // an interval after the last taking
      {60, Kind::kRead, true},    // a read of the folders takes them too ...
      {100, Kind::kOpen, false},  // ... and the interval counts from it
      {110, Kind::kOpen, true},   {5000, Kind::kOpen, true},  // after a pause, the first open
      {5000, Kind::kOpen, false},
  };
  const EventPolls::Clock::time_point start{std::chrono::hours(1)};
  EventPolls polls(milliseconds(50));
  for (const Step& step : steps) {
    const EventPolls::Clock::time_point now = start + milliseconds(step.at);
    if (step.kind == Kind::kRead) {
      polls.Taken(now);
    } else {
      EXPECT_EQ(polls.Due(now), step.taken) << "open at " << step.at << " ms";
    }
  }
}

}  // namespace
}  // namespace gphoto2_module
