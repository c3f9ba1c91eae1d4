// How often a job that keeps an eye on the camera (a watching import, an idle gallery) reads its
// list again. The plug-in tells of new pictures only in a fresh list, and a list costs more the
// larger the card, so the wait grows with what the last reading cost: the camera is left alone
// three quarters of the time, whatever the card's size, and other programs get their turn.
#pragma once

#include <algorithm>
#include <chrono>

namespace host {

inline constexpr int kListReadingsShareOfTime = 4;  // one part reading, three parts left alone

inline std::chrono::steady_clock::duration NextListReading(
    std::chrono::steady_clock::duration shortest, std::chrono::steady_clock::duration lastCost) {
  return std::max(shortest, (kListReadingsShareOfTime - 1) * lastCost);
}

}  // namespace host
