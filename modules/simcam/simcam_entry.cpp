// The module's exports: the camera entry point and the control interface for tests.
#include "modules/simcam/simcam_control.h"
#include "modules/simcam/simulator.h"

using simcam::Simulator;

extern "C" {

// Answers from the same Simulator that the control functions below reach, so what they set governs
// the calls a host makes here, and their counters report those calls.
SIMCAM_API Word MaidEntry(uint32_t command, Word object, Word data) {
  return Simulator::Instance().Entry(command, object, data);
}

// Call it before the other setters in a test, since it puts their settings back to the defaults.
SIMCAM_API void SimcamReset(void) { Simulator::Instance().Reset(); }

// The bool becomes exactly 1 or 0 for C callers, as in the other yes-or-no exports.
SIMCAM_API int SimcamUseCardFolder(const char* folder) {
  return Simulator::Instance().UseCardFolder(folder) ? 1 : 0;
}

SIMCAM_API void SimcamRefreshCard(void) { Simulator::Instance().RefreshCard(); }

SIMCAM_API void SimcamAddPicture(int32_t id, const char* name, const unsigned char* thumbnailRgb,
                                 const unsigned char* image, size_t imageBytes) {
  Simulator::Instance().AddPicture(id, name, thumbnailRgb, image, imageBytes);
}

SIMCAM_API size_t SimcamPictureCount(void) { return Simulator::Instance().PictureCount(); }

SIMCAM_API int SimcamHasPicture(int32_t id) { return Simulator::Instance().HasPicture(id) ? 1 : 0; }

// The count is passed apart from the lengths of the two lists, so they may disagree: a count of 3
// with idCount 2 is passed on as given.
SIMCAM_API void SimcamSetRawChildren(int32_t count, const char* names, size_t namesBytes,
                                     const int32_t* ids, size_t idCount) {
  Simulator::Instance().SetRawChildren(count, names, namesBytes, ids, idCount);
}

SIMCAM_API void SimcamClearRawChildren(void) { Simulator::Instance().ClearRawChildren(); }

SIMCAM_API void SimcamSetModuleChildren(int32_t count, const int32_t* ids, size_t idCount) {
  Simulator::Instance().SetModuleChildren(count, ids, idCount);
}

SIMCAM_API void SimcamSetModuleNames(const char* names, size_t namesBytes) {
  Simulator::Instance().SetModuleNames(names, namesBytes);
}

// With the default of 262144, an image of 600000 bytes goes out as two full pieces and one of
// 75712.
SIMCAM_API void SimcamSetPieceSize(size_t bytes) { Simulator::Instance().SetPieceSize(bytes); }

// At 2, the three pieces of that 600000-byte image need two idle calls instead of three.
SIMCAM_API void SimcamSetPiecesPerIdle(uint32_t pieces) {
  Simulator::Instance().SetPiecesPerIdle(pieces);
}

SIMCAM_API void SimcamSetCompletionDelay(uint32_t idleCalls) {
  Simulator::Instance().SetCompletionDelay(idleCalls);
}

SIMCAM_API void SimcamSetThumbnailBytes(size_t bytes) {
  Simulator::Instance().SetThumbnailBytes(bytes);
}

// Only the first argument is a flag, where any nonzero value means true; entryCount goes on as a
// number.
SIMCAM_API void SimcamSetCapabilityOffered(int offered, uint32_t entryCount) {
  Simulator::Instance().SetCapabilityOffered(offered != 0, entryCount);
}

SIMCAM_API int SimcamCapabilityWritten(void) {
  return Simulator::Instance().CapabilityWritten() ? 1 : 0;
}

// Ask SimcamCapabilityWritten first: a number alone does not tell whether anything was written.
SIMCAM_API double SimcamCapabilityValue(void) { return Simulator::Instance().CapabilityValue(); }

SIMCAM_API void SimcamSetNeverComplete(int never) {
  Simulator::Instance().SetNeverComplete(never != 0);
}

SIMCAM_API void SimcamSetCardLookInterval(uint32_t milliseconds) {
  Simulator::Instance().SetCardLookInterval(milliseconds);
}

SIMCAM_API void SimcamSetKeepsWorkAfterError(int keeps) {
  Simulator::Instance().SetKeepsWorkAfterError(keeps != 0);
}

SIMCAM_API void SimcamSetDeletesIgnored(int ignored) {
  Simulator::Instance().SetDeletesIgnored(ignored != 0);
}

SIMCAM_API void SimcamSetMissingItemIsNull(int null_item) {
  Simulator::Instance().SetMissingItemIsNull(null_item != 0);
}

// Counting starts at the next entry call: with n at 3, two calls pass and the third raises. A
// nonzero persistent makes later calls raise too.
SIMCAM_API void SimcamFailAtCall(uint64_t n, int persistent) {
  Simulator::Instance().FailAtCall(n, persistent != 0);
}

SIMCAM_API void SimcamFailOnCommand(uint32_t command, int persistent) {
  Simulator::Instance().FailOnCommand(command, persistent != 0);
}

// bytesFirst is a total for the transfer, not a number of pieces, so the stall can fall within a
// piece.
SIMCAM_API void SimcamStallTransfer(int32_t id, uint32_t command, size_t bytesFirst) {
  Simulator::Instance().StallTransfer(id, command, bytesFirst);
}
SIMCAM_API void SimcamClearFaults(void) { Simulator::Instance().ClearFaults(); }

SIMCAM_API uint64_t SimcamEntryCalls(void) { return Simulator::Instance().EntryCalls(); }

SIMCAM_API uint64_t SimcamCommandCount(uint32_t command) {
  return Simulator::Instance().CommandCount(command);
}

SIMCAM_API Word SimcamLastObject(uint32_t command) {
  return Simulator::Instance().LastObject(command);
}

SIMCAM_API Word SimcamLastData(uint32_t command) { return Simulator::Instance().LastData(command); }

SIMCAM_API int32_t SimcamLastItemId(void) { return Simulator::Instance().LastItemId(); }

// The state is returned by value, so the caller's copy is unaffected by later transfers or by the
// module closing.
SIMCAM_API ModuleObject SimcamLastItemState(void) { return Simulator::Instance().LastItemState(); }

SIMCAM_API uint64_t SimcamOpenCount(void) { return Simulator::Instance().OpenCount(); }

SIMCAM_API uint64_t SimcamCloseCount(void) { return Simulator::Instance().CloseCount(); }

// Use this rather than comparing the open and close counts: SimcamReset sets those to 0 but leaves
// an open module open, so 1 can come back with an open count of 0.
SIMCAM_API int SimcamIsOpen(void) { return Simulator::Instance().IsOpen() ? 1 : 0; }

SIMCAM_API size_t SimcamLiveItems(void) { return Simulator::Instance().LiveItems(); }

SIMCAM_API uint64_t SimcamCallbacksOutsideEntry(void) {
  return Simulator::Instance().CallbacksOutsideEntry();
}

// Read it before SimcamReset, which sets it back to 0 with the other counters.
SIMCAM_API uint64_t SimcamOverlaps(void) { return Simulator::Instance().Overlaps(); }

}  // extern "C"
