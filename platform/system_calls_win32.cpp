// The table of raw OS calls: each entry has its name, the implementation in use and the original.
#include "platform/system_calls_win32.h"

#include "platform/system_call_table.h"

namespace platform {
namespace win32 {
namespace {

constexpr size_t kCallCount = static_cast<size_t>(CallIndex::kCount);

}  // namespace

SystemCallPointer CurrentSystemCall(CallIndex index) noexcept {
  return SystemCallTable()[static_cast<size_t>(index)].current.load(std::memory_order_acquire);
}

}  // namespace win32

SystemCallEntry* SystemCallTable() {
  using namespace win32;  // the originals named in the list
  static SystemCallEntry table[win32::kCallCount] = {
#define CAMERA_WIN32_CALL_ENTRY(function, name, original, result, parameters, arguments) \
  {name, EraseSystemCall<win32::function##Function>(original),                           \
   EraseSystemCall<win32::function##Function>(original)},
      CAMERA_WIN32_SYSTEM_CALLS(CAMERA_WIN32_CALL_ENTRY)
#undef CAMERA_WIN32_CALL_ENTRY
  };
  return table;
}

size_t SystemCallTableSize() { return win32::kCallCount; }

}  // namespace platform
