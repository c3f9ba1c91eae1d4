// The module's one export. All state sits behind one lock, since the plug-in's named mutex
// serialises camera operations but not every caller (a second service, a test) in the process.
#include <memory>
#include <mutex>
#include <stdexcept>

#include "modules/gphoto2/gphoto2_module.h"
#include "modules/gphoto2/module_session.h"

namespace {

// Recursive: callbacks run inside the entry and may call it again.
std::recursive_mutex gEntryMutex;
std::unique_ptr<gphoto2_module::ModuleSession> gSession;
int gOpens = 0;
int gDepth = 0;
// A session closed from inside a callback must not be destroyed under the call that is running
// it; the outermost entry frees it on its way out.
std::unique_ptr<gphoto2_module::ModuleSession> gClosed;

class DepthGuard {
public:
  DepthGuard() { ++gDepth; }
  ~DepthGuard() {
    if (--gDepth == 0) gClosed.reset();
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

extern "C" Word MaidEntry(uint32_t command, Word object, Word data) {
  std::lock_guard<std::recursive_mutex> lock(gEntryMutex);
  DepthGuard depth;
  if (command == camera::kCommandOpenModule) {
    if (object == 0) throw std::runtime_error("e300: open needs its parameters");
    // Every open shares one session: a USB camera can be claimed only once, and the lists describe
    // the same card for every caller.
    if (!gSession) {
      gSession = std::make_unique<gphoto2_module::ModuleSession>();
      gOpens = 0;
    }
    ++gOpens;
    return reinterpret_cast<Word>(gSession->module());
  }
  if (!gSession) throw std::runtime_error("e300: the module is not open");
  if (command == camera::kCommandCloseModule) {
    if (!gSession->IsModule(object)) throw std::runtime_error("e300: no such module object");
    if (--gOpens == 0) gClosed = std::move(gSession);
    return 0;
  }
  return gSession->Handle(command, object, data);
}
