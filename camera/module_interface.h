// The camera module's command interface: one entry point, "MaidEntry", and the records it shares
// with its callers. Every slot that can hold an address is a Word, so the records keep the module's
// 32-bit layout on a 32-bit target and double every offset on a 64-bit one.
#pragma once

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
extern "C" {
#else
#include <stddef.h>
#include <stdint.h>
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
  // Source: the children's names, NUL-terminated one after another. Item: its CapabilityEntry
  // array.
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

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
namespace camera {

inline constexpr const char kModuleLibraryName[] = "e300.dll";
inline constexpr const char kModuleEntryName[] = "MaidEntry";

enum ModuleCommand : uint32_t {
  kCommandOpenModule = 0x10000001,
  kCommandCloseModule = 0x10000002,
  kCommandIdle = 0x10000003,
  kCommandOpenSource = 0x10000005,
  kCommandOpenItem = 0x30000001,
  kCommandDeleteAll = 0x30000002,
  kCommandApplyCapability = 0x60000001,
  kCommandSendThumbnail = 0x60000006,
  kCommandSendImageFile = 0x60000008,
  kCommandDeleteItem = 0x6000000F,
};

inline constexpr uint32_t kThumbnailCapability = 0x60000001;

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
