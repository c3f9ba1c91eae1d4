#include "transfer/transfer_completion.h"

namespace transfer {

camera::CompletionFlag transferCompletionFlag{0};

Word TransferCompleted(Word, Word) {
  transferCompletionFlag.store(1);
  return 0;
}

}  // namespace transfer
