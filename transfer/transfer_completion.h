// The completion flag and callback that thumbnail and image transfers share.
#pragma once

#include "camera/module_commands.h"

namespace transfer {

extern camera::CompletionFlag transferCompletionFlag;

Word TransferCompleted(Word, Word);

}  // namespace transfer
