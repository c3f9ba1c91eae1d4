// Callbacks the plug-in hands to the camera module, and the wait for an asynchronous command.
#pragma once

#include <atomic>
#include <cstdint>

#include "camera/module_interface.h"

namespace camera {

class CameraConnection;

// The module's events carry nothing the plug-in acts on.
Word IgnoreModuleEvent(Word, Word, Word, Word, Word);

// Set to 1 by a completion callback; each kind of operation has its own.
using CompletionFlag = std::atomic<int32_t>;

// Clears the flag, sends the command for the item, then pumps the module with idle commands until
// the item's completion callback has set the flag. Errors the module raises pass through.
void WaitForCompletion(const CameraConnection& connection, uint32_t command, ModuleObject* item,
                       CompletionFlag& flag);

struct ItemCallbacks {
  ModuleEventCallback event = nullptr;
  ModuleDataCallback data = nullptr;
  Word dataWord = 0;
  ModuleCompletionCallback completion = nullptr;
};

// Opens the module's item object for a picture; null when the module gives none.
ModuleObject* OpenItem(const CameraConnection& connection, int32_t pictureId);

// Fills an item's callback fields for one operation; the other words are cleared.
void InstallItemCallbacks(ModuleObject* item, const ItemCallbacks& callbacks);

}  // namespace camera
