/*
 * Keeps one failure code per thread; reading it does not reset it.
 */
#include "catalogue/transfer_failure.h"

namespace catalogue {

namespace {

// A thread that has set nothing reads kSucceeded.
thread_local camera::TransferFailure lastFailure = camera::TransferFailure::kSucceeded;

}  // namespace

camera::TransferFailure LastTransferFailure() { return lastFailure; }

void SetLastTransferFailure(camera::TransferFailure failure) { lastFailure = failure; }

}  // namespace catalogue
