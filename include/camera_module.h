/* The camera module contract: the one entry point a module exports, "MaidEntry", the commands it
 * answers and the records it shares with its caller. A module is a shared library named
 * "e300.dll"; the camera plug-in loads it by that name and drives it through this header alone.
 *
 * Every slot that can hold an address is a Word, so the records keep the module's 32-bit layout on
 * a 32-bit target and double every offset on a 64-bit one.
 *
 * Plain C (C99 and later) and C++ both include this header. */
#ifndef CAMERA_MODULE_H
#define CAMERA_MODULE_H

#include "camera_contract.h"

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
extern "C" {
#else
#include <stddef.h>
#include <stdint.h>
#endif

/* The names the plug-in loads a module by. */
#define CAMERA_MODULE_LIBRARY_NAME "e300.dll"
#define CAMERA_MODULE_ENTRY_NAME "MaidEntry"

/* Commands: MaidEntry(command, object, data). The object is the record the command is for (module,
 * source or item); the data word is described with each command. */
/* object: an OpenParams; returns the module's ModuleObject, whose children are its sources. Its
 * list names them: the camera's model as its maker and its users call it (see ModuleObject). */
#define CAMERA_COMMAND_OPEN_MODULE 0x10000001u
/* object: the module. The module frees everything it handed out. */
#define CAMERA_COMMAND_CLOSE_MODULE 0x10000002u
/* object: the module. The caller's pump: a module that works asynchronously delivers data and
 * completions from here. */
#define CAMERA_COMMAND_IDLE 0x10000003u
/* object: the module; data: the address of a 32-bit source ID. Returns the source's ModuleObject,
 * whose children are the pictures plus one last child that is not a picture. */
#define CAMERA_COMMAND_OPEN_SOURCE 0x10000005u
/* object: the source; data: the address of a 32-bit picture ID. Returns the picture's item
 * ModuleObject, or 0 when there is none. */
#define CAMERA_COMMAND_OPEN_ITEM 0x30000001u
/* object: the source. Deletes every picture before it returns; no completion. */
#define CAMERA_COMMAND_DELETE_ALL 0x30000002u
/* object: an item. The caller has written the value of its thumbnail capability entry. */
#define CAMERA_COMMAND_APPLY_CAPABILITY 0x60000001u
/* object: an item. Sends CAMERA_THUMBNAIL_BYTES of RGB through the data callback. */
#define CAMERA_COMMAND_SEND_THUMBNAIL 0x60000006u
/* object: an item. Sends the picture's file through the data callback. */
#define CAMERA_COMMAND_SEND_IMAGE_FILE 0x60000008u
/* object: an item. Deletes the picture. */
#define CAMERA_COMMAND_DELETE_ITEM 0x6000000Fu
/* The item commands (0x6...) end with one call of the item's completion callback, passing back
 * its completion word: from within the command or from a later idle command. The caller fills
 * the item's callbacks and words before each command and clears them afterwards, so a module
 * reads them at every call rather than keeping them. */

/* The capability entry an item must offer for its thumbnail to be asked for. */
#define CAMERA_THUMBNAIL_CAPABILITY 0x60000001u
/* The thumbnail's size, CAMERA_THUMBNAIL_WIDTH by CAMERA_THUMBNAIL_HEIGHT: camera_contract.h. */

/* For a module's own MaidEntry definition. */
#if defined(_WIN32)
#define CAMERA_MODULE_EXPORT __declspec(dllexport)
#else
#define CAMERA_MODULE_EXPORT __attribute__((visibility("default")))
#endif

typedef uintptr_t Word;

typedef Word (*ModuleEntryFunction)(uint32_t command, Word object, Word data);
typedef Word (*ModuleEventCallback)(Word, Word, Word, Word, Word);
typedef Word (*ModuleCompletionCallback)(Word, Word);
// (item object, word, data address, byte count, word) -> bytes taken.
typedef Word (*ModuleDataCallback)(Word item, Word, Word data, Word byteCount, Word);

typedef struct ModuleObject {
  Word reserved0[7];
  ModuleEventCallback eventCallback;
  Word eventWord;
  Word reserved1[2];
  // Children of the module or source; capability entries of an item.
  int32_t count;
  // Module and source: the children's names, NUL-terminated one after another. A module names
  // each source by the camera's model as people know it ("Nikon DSC D750"), which hosts show for
  // the camera (the plug-in hands the first source's name over as the account's text); 0 when the
  // module names none. Item: its CapabilityEntry array.
  Word list;
  // Module and source: the 32-bit child IDs. Item: written 0 by callers.
  Word childIds;
  Word reserved2;
  ModuleCompletionCallback completionCallback;
  Word completionWord;
  ModuleDataCallback dataCallback;
  Word dataWord;
} ModuleObject;

typedef struct OpenParams {
  Word reserved0[7];
  ModuleEventCallback eventCallback;
  Word eventWord;
} OpenParams;

typedef struct CapabilityEntry {
  unsigned char reserved0[20];
  uint32_t id;
  unsigned char reserved1[12];
  // Little-endian IEEE-754 double; not aligned, so read and write it with memcpy.
  unsigned char value[8];
  unsigned char reserved2[28];
} CapabilityEntry;

#if !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(Word) == sizeof(void*), "a Word holds an address");
_Static_assert(offsetof(ModuleObject, eventCallback) == 7 * sizeof(Word), "event callback slot");
_Static_assert(offsetof(ModuleObject, count) == 11 * sizeof(Word), "count slot");
_Static_assert(offsetof(ModuleObject, dataWord) == 18 * sizeof(Word), "data word slot");
_Static_assert(sizeof(OpenParams) == 9 * sizeof(Word), "open parameters size");
_Static_assert(sizeof(CapabilityEntry) == 72, "capability entry size");
_Static_assert(offsetof(CapabilityEntry, value) == 36, "capability value offset");
#endif

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
namespace camera {

inline constexpr const char kModuleLibraryName[] = CAMERA_MODULE_LIBRARY_NAME;
inline constexpr const char kModuleEntryName[] = CAMERA_MODULE_ENTRY_NAME;

enum ModuleCommand : uint32_t {
  kCommandOpenModule = CAMERA_COMMAND_OPEN_MODULE,
  kCommandCloseModule = CAMERA_COMMAND_CLOSE_MODULE,
  kCommandIdle = CAMERA_COMMAND_IDLE,
  kCommandOpenSource = CAMERA_COMMAND_OPEN_SOURCE,
  kCommandOpenItem = CAMERA_COMMAND_OPEN_ITEM,
  kCommandDeleteAll = CAMERA_COMMAND_DELETE_ALL,
  kCommandApplyCapability = CAMERA_COMMAND_APPLY_CAPABILITY,
  kCommandSendThumbnail = CAMERA_COMMAND_SEND_THUMBNAIL,
  kCommandSendImageFile = CAMERA_COMMAND_SEND_IMAGE_FILE,
  kCommandDeleteItem = CAMERA_COMMAND_DELETE_ITEM,
};

inline constexpr uint32_t kThumbnailCapability = CAMERA_THUMBNAIL_CAPABILITY;

// Offsets as the module lays them out with 32-bit words; every address slot doubles with 64-bit
// words.
template <size_t WordSize>
struct ModuleLayout {
  static constexpr size_t kEventCallback = 28 / 4 * WordSize;
  static constexpr size_t kEventWord = 32 / 4 * WordSize;
  static constexpr size_t kCount = 44 / 4 * WordSize;
  static constexpr size_t kList = 48 / 4 * WordSize;
  static constexpr size_t kChildIds = 52 / 4 * WordSize;
  static constexpr size_t kReserved56 = 56 / 4 * WordSize;
  static constexpr size_t kCompletionCallback = 60 / 4 * WordSize;
  static constexpr size_t kCompletionWord = 64 / 4 * WordSize;
  static constexpr size_t kDataCallback = 68 / 4 * WordSize;
  static constexpr size_t kDataWord = 72 / 4 * WordSize;
  static constexpr size_t kOpenParamsSize = 36 / 4 * WordSize;
};

using HostLayout = ModuleLayout<sizeof(Word)>;
static_assert(sizeof(Word) == sizeof(void*));
static_assert(offsetof(ModuleObject, eventCallback) == HostLayout::kEventCallback);
static_assert(offsetof(ModuleObject, eventWord) == HostLayout::kEventWord);
static_assert(offsetof(ModuleObject, count) == HostLayout::kCount);
static_assert(offsetof(ModuleObject, list) == HostLayout::kList);
static_assert(offsetof(ModuleObject, childIds) == HostLayout::kChildIds);
static_assert(offsetof(ModuleObject, reserved2) == HostLayout::kReserved56);
static_assert(offsetof(ModuleObject, completionCallback) == HostLayout::kCompletionCallback);
static_assert(offsetof(ModuleObject, completionWord) == HostLayout::kCompletionWord);
static_assert(offsetof(ModuleObject, dataCallback) == HostLayout::kDataCallback);
static_assert(offsetof(ModuleObject, dataWord) == HostLayout::kDataWord);
static_assert(sizeof(OpenParams) == HostLayout::kOpenParamsSize);
static_assert(offsetof(OpenParams, eventCallback) == HostLayout::kEventCallback);
static_assert(offsetof(OpenParams, eventWord) == HostLayout::kEventWord);

// The 64-bit figures, written out: a 64-bit build checks them for real.
static_assert(ModuleLayout<8>::kEventCallback == 56 && ModuleLayout<8>::kEventWord == 64);
static_assert(ModuleLayout<8>::kCount == 88 && ModuleLayout<8>::kList == 96);
static_assert(ModuleLayout<8>::kChildIds == 104 && ModuleLayout<8>::kReserved56 == 112);
static_assert(ModuleLayout<8>::kCompletionCallback == 120 &&
              ModuleLayout<8>::kCompletionWord == 128);
static_assert(ModuleLayout<8>::kDataCallback == 136 && ModuleLayout<8>::kDataWord == 144);
static_assert(ModuleLayout<8>::kOpenParamsSize == 72);

static_assert(sizeof(CapabilityEntry) == 72);
static_assert(offsetof(CapabilityEntry, id) == 20);
static_assert(offsetof(CapabilityEntry, value) == 36);

}  // namespace camera
#endif

#endif /* CAMERA_MODULE_H */
