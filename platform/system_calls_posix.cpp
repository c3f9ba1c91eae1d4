// The table of raw OS calls: each entry has its name, the implementation in use and the original.
#include "platform/system_calls_posix.h"

#include "platform/system_call_table.h"

namespace platform {
namespace posix {

int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int OpenAtWithMode(int directory, const char* path, int flags, mode_t mode) {
  return ::openat(directory, path, flags, mode);
}

namespace {

constexpr size_t kCallCount = static_cast<size_t>(CallIndex::kCount);

}  // namespace

SystemCallPointer CurrentSystemCall(CallIndex index) noexcept {
  return SystemCallTable()[static_cast<size_t>(index)].current.load(std::memory_order_acquire);
}

}  // namespace posix

SystemCallEntry* SystemCallTable() {
  using namespace posix;  // the originals named in the list
  static SystemCallEntry table[posix::kCallCount] = {
#define CAMERA_POSIX_CALL_ENTRY(function, name, original, result, parameters, arguments) \
  {name, EraseSystemCall<posix::function##Function>(original),                           \
   EraseSystemCall<posix::function##Function>(original)},
      CAMERA_POSIX_SYSTEM_CALLS(CAMERA_POSIX_CALL_ENTRY)
#undef CAMERA_POSIX_CALL_ENTRY
  };
  return table;
}

size_t SystemCallTableSize() { return posix::kCallCount; }

}  // namespace platform
