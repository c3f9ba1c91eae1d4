// The commands the plug-in sends the camera module for one picture (open its item, wait for a
// command to complete) and the callbacks it hands the module for them.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera_module.h"

namespace camera {

class CameraConnection;

// The module's events carry nothing the plug-in acts on.
Word IgnoreModuleEvent(Word, Word, Word, Word, Word);

// Tells when the command being waited for has completed. There are two: one for deletions and one
// that thumbnail and image transfers share, each waiting on one command at a time under the camera
// lock. Every command gets a fresh token, which travels in its item's completion word; a
// completion carrying any other token comes late, from a command that already ended, and is
// ignored, so it can never end a later wait early.
class CompletionFlag {
public:
  // A fresh token for the next command; nothing completed or seen yet.
  Word Begin();
  // No command is waited for: every completion is late from now on.
  void End();

  // From a completion function, with the word the module passed back.
  void Complete(Word token);
  // From a data function: the module shows it is alive.
  void NoteActivity();

  bool Completed() const { return completed_.load(std::memory_order_acquire) != 0; }
  uint64_t Activity() const { return activity_.load(std::memory_order_acquire); }

private:
  std::atomic<Word> current_{0};
  std::atomic<int32_t> completed_{0};
  std::atomic<uint64_t> activity_{0};
};

// How long a wait bears a module that shows no sign of life: an operation the connection's
// silence limit, a picture's transfer (its data is its progress) the connection's stall limit.
enum class WaitLimit { kOperation, kTransfer };

// Sends the command for the item with a fresh completion token, then pumps the module with idle
// commands until the item's completion callback has reported that token. Idle calls that bring
// nothing back off with growing sleeps; a module that shows no sign of life (no data, no
// completion) for the limit fails the wait with an error. Errors the module raises pass through.
void WaitForCompletion(const CameraConnection& connection, uint32_t command, ModuleObject* item,
                       CompletionFlag& flag, WaitLimit limit = WaitLimit::kOperation);

// Thrown when the module stays silent past the connection's silence limit.
struct ModuleSilent {};
// Thrown when a transfer brings no data past the connection's stall limit.
struct TransferStalled {};

struct ItemCallbacks {
  ModuleEventCallback event = nullptr;
  ModuleDataCallback data = nullptr;
  Word dataWord = 0;
  ModuleCompletionCallback completion = nullptr;
};

// Opens the module's item object for a picture; null when the module gives none.
ModuleObject* OpenItem(const CameraConnection& connection, int32_t pictureId);

// An item's callbacks for one operation: filled on construction (the other words cleared), and
// cleared again on every way out, an error included. The words point into the operation's stack
// frame; a module that went on with the old transfer would otherwise write into whatever lives
// there next.
class ItemCallbackScope {
public:
  ItemCallbackScope(ModuleObject* item, const ItemCallbacks& callbacks);
  ~ItemCallbackScope();
  ItemCallbackScope(const ItemCallbackScope&) = delete;
  ItemCallbackScope& operator=(const ItemCallbackScope&) = delete;

private:
  ModuleObject* item_;
};

}  // namespace camera
