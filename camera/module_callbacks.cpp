/*
 * Runs one asynchronous module command on the calling thread: the item is opened, its callbacks
 * are installed, then the command is sent and the module is pumped until a completion callback
 * sets the flag.
 */
#include "camera/module_callbacks.h"

#include "camera/camera_connection.h"

namespace camera {

Word IgnoreModuleEvent(Word, Word, Word, Word, Word) { return 0; }

void WaitForCompletion(const CameraConnection& connection, uint32_t command, ModuleObject* item,
                       CompletionFlag& flag) {
  // Cleared before the send, so a completion reported during Send itself is kept and the loop
  // sends no idle command.
  flag.store(0);
  connection.Send(command, reinterpret_cast<Word>(item), 0);
  while (flag.load() == 0)
    connection.Send(kCommandIdle, reinterpret_cast<Word>(connection.module), 0);
}

ModuleObject* OpenItem(const CameraConnection& connection, int32_t pictureId) {
  int32_t value = pictureId;
  return reinterpret_cast<ModuleObject*>(connection.Send(
      kCommandOpenItem, reinterpret_cast<Word>(connection.source), reinterpret_cast<Word>(&value)));
}

void InstallItemCallbacks(ModuleObject* item, const ItemCallbacks& callbacks) {
  item->eventCallback = callbacks.event;
  item->eventWord = 0;
  item->dataCallback = callbacks.data;
  item->dataWord = callbacks.dataWord;
  item->childIds = 0;
  item->reserved2 = 0;
  item->completionCallback = callbacks.completion;
  item->completionWord = 0;
}

}  // namespace camera
