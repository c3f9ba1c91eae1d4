// What thumbnail and image data callbacks do first: find the receiver their transfer installed in
// the item object's data word.
#pragma once

#include "camera/module_commands.h"
#include "transfer/transfer_completion.h"

namespace transfer {

// The receiver of data arriving through ITEM, noting the transfer's activity; null for data
// through a null item or one whose data word holds no receiver made for it, which is not ours.
template <typename Receiver>
Receiver* DataReceiver(Word item) {
  const auto* object = reinterpret_cast<const ModuleObject*>(item);
  if (object == nullptr) return nullptr;
  auto* receiver = reinterpret_cast<Receiver*>(object->dataWord);
  if (receiver == nullptr || receiver->item != object) return nullptr;
  transferCompletionFlag.NoteActivity();
  return receiver;
}

}  // namespace transfer
