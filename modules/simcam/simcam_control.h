// Control interface of the simulated camera module, for tests and for camhost. The module is the
// shared library "e300.dll"; a program linked against it shares one instance with the plug-in,
// whose load of "e300.dll" finds the library already loaded under that name.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "camera_module.h"

#if defined(_WIN32)
#define SIMCAM_API __declspec(dllexport)
#else
#define SIMCAM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kSimcamThumbnailWidth = CAMERA_THUMBNAIL_WIDTH,
  kSimcamThumbnailHeight = CAMERA_THUMBNAIL_HEIGHT,
  kSimcamThumbnailBytes = CAMERA_THUMBNAIL_BYTES,
};

// The camera entry point, as the plug-in finds it by name.
SIMCAM_API Word MaidEntry(uint32_t command, Word object, Word data);

// Back to an empty in-memory card: default behaviour, no faults, counters at 0. The module's own
// objects are kept alive only while it is open; Reset does not close it.
SIMCAM_API void SimcamReset(void);

// Serves the folder's JPEG files as the card instead of the in-memory pictures, walked as a camera
// card is: a folder's *.jpg and *.jpeg files by name, then its folders by name, depth first, so a
// card's DCIM/100XXXXX/ folders are found. Only regular files and real folders count: links,
// FIFOs and devices are never listed nor opened. IDs come from each file's path on the card; while
// this process serves the folder an ID once given to a file is never given to another, even after
// that file is gone. Deletion removes the file. Null goes back to the in-memory card; the same
// folder again reads it anew and keeps its IDs. The environment variable SIMCAM_CARD names a folder
// the same way when the module is opened. 1 when the folder can be read, else 0 and the card stays
// as it was. Thumbnails are the files' EXIF thumbnails, or the pictures themselves scaled down,
// upright and letterboxed (a picture too large to decode within bounded memory has none); images
// are streamed from the files. The program simcam_make_card writes a sample card.
SIMCAM_API int SimcamUseCardFolder(const char* folder);
// The environment variable SIMCAM_FAIL_IMAGE names a picture (its card name) whose image transfer
// raises an error after its first piece: a transfer that fails halfway, for hosts' tests.
// SIMCAM_FAIL_IMAGE_ONCE does the same for that picture's first transfer only (in this process);
// later ones work, as after a camera's passing hiccup.
// Reads the card again now. The module itself reads it at each source open (a new connection),
// whole-card deletion and SimcamPictureCount, and at an item open only when the card's folders
// show a change made elsewhere; an operation on one picture never reads the whole card. A picture
// whose file went away since then fails its transfer.
SIMCAM_API void SimcamRefreshCard(void);

// Adds an in-memory picture (not shown while a card folder serves). thumbnailRgb holds
// kSimcamThumbnailBytes (106x80, RGB, top row first) or is null for a pattern made from the ID. The
// image bytes are copied.
SIMCAM_API void SimcamAddPicture(int32_t id, const char* name, const unsigned char* thumbnailRgb,
                                 const unsigned char* image, size_t imageBytes);
SIMCAM_API size_t SimcamPictureCount(void);
SIMCAM_API int SimcamHasPicture(int32_t id);

// Replaces what the source reports as its children: the count at offset 44 and the two lists
// (names: NUL-terminated one after another, namesBytes long; ids: idCount values). A null list is
// reported as absent. Call SimcamClearRawChildren to report the pictures again.
SIMCAM_API void SimcamSetRawChildren(int32_t count, const char* names, size_t namesBytes,
                                     const int32_t* ids, size_t idCount);
SIMCAM_API void SimcamClearRawChildren(void);
// What the module object reports as its children (offset 44 and 52) on open; by default one child.
SIMCAM_API void SimcamSetModuleChildren(int32_t count, const int32_t* ids, size_t idCount);
// What the module object's list names its children (NUL-terminated one after another, namesBytes
// long); null reports no list. By default the one source is "Simulated camera".
SIMCAM_API void SimcamSetModuleNames(const char* names, size_t namesBytes);

// Transfers: bytes per data callback, data callbacks per idle call, idle calls after the last piece
// before completion. Defaults 262144 (what camera modules send at a time; the environment variable
// SIMCAM_PIECE_SIZE, read at load and at SimcamReset, sets another), 1, 1.
SIMCAM_API void SimcamSetPieceSize(size_t bytes);
SIMCAM_API void SimcamSetPiecesPerIdle(uint32_t pieces);
SIMCAM_API void SimcamSetCompletionDelay(uint32_t idleCalls);
// Bytes sent for a thumbnail; by default exactly kSimcamThumbnailBytes (more repeats the pattern).
SIMCAM_API void SimcamSetThumbnailBytes(size_t bytes);
// Whether item objects carry capability 0x60000001 (default 1), and among how many entries.
SIMCAM_API void SimcamSetCapabilityOffered(int offered, uint32_t entryCount);
// Whether a value was written at the capability, and that value, for the last item opened.
SIMCAM_API int SimcamCapabilityWritten(void);
SIMCAM_API double SimcamCapabilityValue(void);
// Operations never complete: idle calls go on forever.
SIMCAM_API void SimcamSetNeverComplete(int never);
// An error raised during an operation leaves the operation queued, as a careless module would: its
// data and completion then come during the caller's next operation.
SIMCAM_API void SimcamSetKeepsWorkAfterError(int keeps);
// How often an item open looks at a shared card's folders for changes made elsewhere: at most
// every 200 ms unless set (0: at every item open).
SIMCAM_API void SimcamSetCardLookInterval(uint32_t milliseconds);
// Delete commands report completion but remove nothing.
SIMCAM_API void SimcamSetDeletesIgnored(int ignored);
// Item open for an ID the card lacks returns null instead of an object.
SIMCAM_API void SimcamSetMissingItemIsNull(int null_item);

// Faults: the entry raises an error (a C++ exception) at its Nth call from now (1-based), or on
// every call of a command. Persistent faults go on raising; transient ones fire once.
SIMCAM_API void SimcamFailAtCall(uint64_t n, int persistent);
SIMCAM_API void SimcamFailOnCommand(uint32_t command, int persistent);
// A camera that hangs on one picture: every transfer of that command (kCommandSendThumbnail or
// kCommandSendImageFile) for picture id sends its first bytesFirst bytes (0: none) and then
// nothing, and never completes, while everything else goes on. SimcamClearFaults ends it for
// transfers started later. For hosts' tests, the environment variables SIMCAM_STALL_IMAGE and
// SIMCAM_STALL_THUMBNAIL name a picture (its card name) whose image or thumbnail transfer sends
// nothing and hangs, and SIMCAM_STALL_IMAGE_PARTWAY one whose image transfer hangs after its first
// piece (all of a picture smaller than a piece, and then no completion).
SIMCAM_API void SimcamStallTransfer(int32_t id, uint32_t command, size_t bytesFirst);
SIMCAM_API void SimcamClearFaults(void);

// Counters since the last reset.
SIMCAM_API uint64_t SimcamEntryCalls(void);
SIMCAM_API uint64_t SimcamCommandCount(uint32_t command);
// Object and data of the last call of that command; the picture ID read from the last item open.
SIMCAM_API Word SimcamLastObject(uint32_t command);
SIMCAM_API Word SimcamLastData(uint32_t command);
SIMCAM_API int32_t SimcamLastItemId(void);
// The callbacks and words found in the last item object when its transfer or deletion started.
SIMCAM_API ModuleObject SimcamLastItemState(void);
// Open and close commands carried out (one that raised a fault is not), and whether the module is
// open now. Each open returns the same module object; it closes with the last close.
SIMCAM_API uint64_t SimcamOpenCount(void);
SIMCAM_API uint64_t SimcamCloseCount(void);
SIMCAM_API int SimcamIsOpen(void);
// Item objects alive (freed when the module closes).
SIMCAM_API size_t SimcamLiveItems(void);
// Callbacks made while the entry was not running (must stay 0) and camera sessions (item open to
// completion, or entries) found overlapping across threads and processes.
SIMCAM_API uint64_t SimcamCallbacksOutsideEntry(void);
SIMCAM_API uint64_t SimcamOverlaps(void);

#ifdef __cplusplus
}  // extern "C"
#endif
