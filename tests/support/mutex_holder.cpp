// mutex_holder NAME MODE MS: takes the named mutex, prints "locked", then
//   hold: sleeps MS ms, releases it and exits 0;
//   die:  sleeps MS ms and dies still holding it (SIGKILL; on Windows exit code 137);
//   wait: reads standard input to its end, releases it and exits 0.
// Exit 2 when it cannot get the mutex, 3 when the release fails, 64 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/named_mutex.h"
#include "platform/native_error.h"
#include "support/mutex_holder_process.h"

namespace {

constexpr uint32_t kLockTimeoutMilliseconds = 60000;

int Usage() {
  std::fprintf(stderr, "usage: mutex_holder NAME hold|die|wait MILLISECONDS\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  const char* name = argv[1];
  const std::string mode = argv[2];
  char* end = nullptr;
  long milliseconds = std::strtol(argv[3], &end, 10);
  if (*argv[3] == '\0' || *end != '\0' || milliseconds < 0) return Usage();
  if (mode != "hold" && mode != "die" && mode != "wait") return Usage();

  // The same order as the camera connection: open an existing one, else create it.
  platform::OpenMutexResult opened = platform::OpenNamedMutex(name);
  if (!opened.ok()) opened = platform::CreateNamedMutex(name);
  if (!opened.ok()) {
    std::fprintf(stderr, "mutex_holder: %s\n",
                 platform::NativeErrorMessage(opened.error().nativeError).c_str());
    return 2;
  }
  platform::WaitResult waited =
      platform::WaitForNamedMutex(opened->get(), kLockTimeoutMilliseconds);
  if (!waited.ok() || (*waited != platform::WaitStatus::kSignalled &&
                       *waited != platform::WaitStatus::kAbandoned)) {
    std::fprintf(stderr, "mutex_holder: wait failed: %s\n",
                 waited.ok() ? "timed out"
                             : platform::NativeErrorMessage(waited.error().nativeError).c_str());
    return 2;
  }
  std::printf("locked\n");
  std::fflush(stdout);

  if (mode == "wait") {
    mutex_holder::ReadStandardInputToEnd();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  if (mode == "die") mutex_holder::DieHoldingEverything();
  return platform::ReleaseNamedMutex(opened->get()).ok() ? 0 : 3;
}
