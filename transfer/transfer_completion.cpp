/*
 * Hands each completion token to the flag that transfers wait on.
 */
#include "transfer/transfer_completion.h"

namespace transfer {

camera::CompletionFlag transferCompletionFlag;

Word TransferCompleted(Word token, Word) {
  transferCompletionFlag.Complete(token);
  return 0;
}

}  // namespace transfer
