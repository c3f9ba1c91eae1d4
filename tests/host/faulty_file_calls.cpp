/*
 * Swaps the OS layer's calls for counting ones that all consult a single shared state. Arming sets
 * which call fails and restarts the count, and the replaced calls then count themselves and
 * compare. Resetting restores the calls and the disk drive, while ending a fault is left to
 * DisarmFileFault.
 */
#include "host/faulty_file_calls_common.h"

namespace camhost_test {

namespace faulty {

State& Faults() {
  static State state;
  return state;
}

}  // namespace faulty

void InstallFaultyFileCalls() {
  using namespace faulty;
  // Each replacement is checked against its call's type when this is compiled.
#define CAMHOST_INSTALL_FAULTY(function, name, original, result, parameters, arguments) \
  if (FaultOf(native::CallIndex::k##function).kind != FaultKind::kNone) {               \
    platform::ReplaceSystemCall<native::CallIndex::k##function>(                        \
        &Faulty<native::CallIndex::k##function, native::function##Function>::Call);     \
  }
  // Expands once per listed call; one whose fault kind is kNone keeps its original and is not
  // counted.
  CAMERA_SYSTEM_CALLS(CAMHOST_INSTALL_FAULTY)
#undef CAMHOST_INSTALL_FAULTY
}

void ResetFaultyFileCalls() {
  platform::ResetSystemCalls();
  faulty::Faults().drive = Drive::kDisk;
}

void ActAsOn(Drive drive) { faulty::Faults().drive = drive; }

void ArmFileFault(uint64_t n, bool persistent) {
  faulty::State& state = faulty::Faults();
  // Counting is off while the fields change and goes on last.
  state.counting = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    state.firstFailed.clear();
  }
  state.calls = 0;
  state.at = n;
  state.persistent = persistent;
  state.counting = true;
}

void DisarmFileFault() {
  faulty::Faults().counting = false;
  faulty::Faults().at = 0;
}

uint64_t FileCallsCounted() { return faulty::Faults().calls.load(); }

std::string FirstFailedFileCall() {
  std::lock_guard<std::mutex> guard(faulty::Faults().lock);
  return faulty::Faults().firstFailed;
}

}  // namespace camhost_test
