// A host in the ABI of Microsoft-built Windows applications (clang, i686- or
// x86_64-pc-windows-msvc, no C++ runtime, no exceptions, only kernel32), driving the g++-built
// plug-in the way such a host does: one export, the three interfaces, and delete through their
// virtual destructors. Exit code 0 when every step held, else the number of the first step that did
// not; each step is also printed.
#include "camera_contract.h"
#include "host_view.h"
#include "modules/simcam/simcam_control.h"

extern "C" {
// These declarations stand in for the Windows headers and must match kernel32 exactly. In 32-bit
// code a __stdcall function removes its own arguments from the stack, so a wrong convention or
// parameter list would unbalance it.
typedef void* Handle;
typedef unsigned long Dword;
typedef int(__stdcall* ProcAddress)();

__declspec(dllimport) Handle __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) ProcAddress __stdcall GetProcAddress(Handle module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(Handle module);
__declspec(dllimport) Handle __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) Handle __stdcall GetStdHandle(Dword which);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, Dword bytes,
                                              Dword* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) Dword __stdcall GetFileAttributesA(const char* path);
__declspec(dllimport) int __stdcall GetFileAttributesExA(const char* path, int level,
                                                         void* information);
__declspec(dllimport) size_t __stdcall GlobalSize(void* memory);
__declspec(dllimport) Dword __stdcall GetProcessHeaps(Dword count, Handle* heaps);
__declspec(dllimport) int __stdcall HeapValidate(Handle heap, Dword flags, const void* block);

// What the compiler may call for copies and fills, with no C runtime to provide them.
void* memset(void* target, int value, size_t bytes) {
  unsigned char* out = static_cast<unsigned char*>(target);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value);
  return target;
}
void* memcpy(void* target, const void* source, size_t bytes) {
  unsigned char* out = static_cast<unsigned char*>(target);
  const unsigned char* in = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < bytes; ++i) out[i] = in[i];
  return target;
}
}

namespace {

// The first three constants carry the values of STD_OUTPUT_HANDLE, INVALID_FILE_ATTRIBUTES and
// GetFileExInfoStandard in the Win32 headers.
constexpr Dword kStandardOutput = static_cast<Dword>(-11);
constexpr Dword kInvalidAttributes = 0xFFFFFFFFul;
constexpr int kFileInformationStandard = 0;
constexpr size_t kBitmapHeaderBytes = CAMERA_THUMBNAIL_BITMAP_HEADER_BYTES;
constexpr size_t kImageBytes = 5000;

// Has the layout of WIN32_FILE_ATTRIBUTE_DATA, with its three FILETIMEs taken as six 32-bit halves
// and the high size word before the low one. GetFileAttributesExA fills it through a void pointer,
// so the compiler would not notice a changed order or size.
struct FileAttributeData {
  Dword attributes;
  Dword times[6];
  Dword sizeHigh;
  Dword sizeLow;
};

unsigned char image[kImageBytes];

void Print(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  Dword written = 0;
  WriteFile(GetStdHandle(kStandardOutput), text, static_cast<Dword>(length), &written, nullptr);
}

bool SameText(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  // The loop stops at the first difference or at the end of a, so this is true only when both
  // texts ended together. For "-9" and "-99" it compares the terminator with '9' and gives false.
  return *a == *b;
}

int step = 0;

// Prints the step and ends the host with its number when it does not hold.
void Check(bool held, const char* what) {
  // Counted before the test, so the first step is number 1 and a failure can never exit with 0.
  // ExitProcess does not return, so later steps may rely on the earlier ones.
  ++step;
  Print(held ? "ok   " : "FAIL ");
  Print(what);
  Print("\r\n");
  if (!held) ExitProcess(static_cast<unsigned>(step));
}

template <typename Function>
Function Lookup(Handle module, const char* name) {
  // A missing export comes back as null, which the callers check. The cast verifies nothing, so
  // Function must be the export's true signature and calling convention.
  return reinterpret_cast<Function>(GetProcAddress(module, name));
}

uint32_t ReadWord(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool HeapsAreSound() {
  Handle heaps[64];
  Dword count = GetProcessHeaps(64, heaps);
  // GetProcessHeaps returns the full number of heaps even when the array is too small for them, so
  // a count above 64 must not be used to index it.
  if (count == 0 || count > 64) return false;
  for (Dword i = 0; i < count; ++i) {
    // With a null block, HeapValidate checks the whole heap and not one allocation.
    if (!HeapValidate(heaps[i], 0, nullptr)) return false;
  }
  return true;
}

void Run() {
  // The camera module is the simulated one; the plug-in's own load of "e300.dll" finds this one.
  Handle camera = LoadLibraryA("e300.dll");
  Check(camera != nullptr, "load e300.dll");
  // decltype takes the signature from the header without referring to the function itself, so the
  // host needs no import library for the module.
  auto reset = Lookup<decltype(&SimcamReset)>(camera, "SimcamReset");
  auto addPicture = Lookup<decltype(&SimcamAddPicture)>(camera, "SimcamAddPicture");
  auto hasPicture = Lookup<decltype(&SimcamHasPicture)>(camera, "SimcamHasPicture");
  auto isOpen = Lookup<decltype(&SimcamIsOpen)>(camera, "SimcamIsOpen");
  auto openCount = Lookup<decltype(&SimcamOpenCount)>(camera, "SimcamOpenCount");
  auto closeCount = Lookup<decltype(&SimcamCloseCount)>(camera, "SimcamCloseCount");
  Check(reset && addPicture && hasPicture && isOpen && openCount && closeCount,
        "simulated camera controls");
  for (size_t i = 0; i < kImageBytes; ++i) image[i] = static_cast<unsigned char>(i * 7 + 3);
  image[0] = 0xFF;
  image[1] = 0xD8;
  reset();
  addPicture(7, "A.JPG", nullptr, image, kImageBytes);
  // The negative ID makes the steps below cover the sign in the text form of an ID as well.
  addPicture(-9, "B.JPG", nullptr, image, kImageBytes);
  addPicture(11, "C.JPG", nullptr, image, kImageBytes);

  Handle plugin = LoadLibraryA("camera_plugin.dll");
  Check(plugin != nullptr, "load camera_plugin.dll");
  auto create = Lookup<ExtCreateAccountServiceFunction>(plugin, kCreateAccountServiceExport);
  Check(create != nullptr, "find ExtCreateAccountService");

  AccountService* service = create("3,4");
  Check(service != nullptr, "create the service");
  Account* account = service->CreateAccount(0);
  Check(account != nullptr, "create an account");
  Check(isOpen() != 0 && openCount() == 1, "the account opened the camera once");
  Check(account->GetItemCount() == 3, "the account lists three pictures");
  Check(account->GetAccountCode() == 3 && account->GetAccountFlag() == 1,
        "overridden operations answer from the plug-in");
  char id[16];
  Check(account->GetItemId(id, sizeof id, 1) == 0 && SameText(id, "-9"), "second picture is -9");
  AccountItem* item = account->FindItem("-9");
  // Both lookups must yield the same object, not two that describe the same picture.
  Check(item != nullptr && item == account->GetItemAt(1), "find the picture by its ID");
  char name[32];
  item->GetName(name, sizeof name);
  Check(SameText(name, "B.JPG"), "the picture's name");

  int word = -1;
  GlobalHandle thumbnail = item->GetThumbnail(0, &word, 0, 0);
  Check(thumbnail != nullptr, "take a thumbnail");
  const unsigned char* header = static_cast<const unsigned char*>(thumbnail);
  // GlobalSize may report more than was asked for, because the heap rounds sizes up; hence at
  // least, not exactly, the bitmap's bytes.
  Check(GlobalSize(thumbnail) >= CAMERA_THUMBNAIL_BITMAP_BYTES &&
            ReadWord(header) == kBitmapHeaderBytes &&
            ReadWord(header + 4) == CAMERA_THUMBNAIL_WIDTH &&
            ReadWord(header + 8) == CAMERA_THUMBNAIL_HEIGHT,
        "the thumbnail is a bitmap of the thumbnail's size in global memory");

  char path[260];
  word = -1;
  Check(item->GetImageFile(path, sizeof path, 1, &word, 0, 0) == 0 && word == 0,
        "take an image file");
  FileAttributeData file{};
  Check(GetFileAttributesExA(path, kFileInformationStandard, &file) && file.sizeHigh == 0 &&
            file.sizeLow == kImageBytes,
        "the image file holds the picture");

  // Deletes a different picture from the one in use, so item and the file at path must survive
  // until the account goes.
  account->DeleteItem("7");
  Check(account->GetItemCount() == 2 && !hasPicture(7) && hasPicture(-9),
        "delete a picture on the camera");

  // The host's own delete: slot 0 with "free" set, into the plug-in.
  delete account;
  // The path was copied into a local buffer, so it can still be examined here, while item and
  // account may no longer be touched.
  Check(GetFileAttributesA(path) == kInvalidAttributes,
        "deleting the account destroyed its pictures and their files");
  // The camera belongs to the service, not to the account that caused it to be opened, so the
  // account has to be deleted first and the close is expected only with the service.
  Check(isOpen() != 0 && closeCount() == 0, "the service still holds the camera");
  delete service;
  Check(isOpen() == 0 && closeCount() == 1 && openCount() == 1,
        "deleting the service closed the camera, once");
  Check(HeapsAreSound(), "every heap is sound after the deletes");

  // FreeLibrary also succeeds when it merely lowers the reference count. The null module handle is
  // what shows that no reference kept the plug-in loaded.
  Check(FreeLibrary(plugin) != 0 && GetModuleHandleA("camera_plugin.dll") == nullptr,
        "the plug-in unloads");
  // The control pointers are still valid here because this host holds its own reference to
  // e300.dll, separate from the plug-in's.
  reset();
  FreeLibrary(camera);
}

}  // namespace

// The interfaces' virtual destructors are the plug-in's; this host never frees one of its objects
// itself, so reaching its own operator delete is a failure.
void operator delete(void*) noexcept {
  Print("FAIL the host's own operator delete ran\r\n");
  ExitProcess(100);
}
// A delete expression may call the sized form instead, so both are caught. Exit code 100 lies
// above any step number Run can reach, which keeps the two kinds of failure apart.
void operator delete(void*, size_t) noexcept {
  Print("FAIL the host's own operator delete ran\r\n");
  ExitProcess(100);
}

extern "C" int __cdecl HostMain() {
  Run();
  Print("msvc host: all steps held\r\n");
  // With no C runtime there is no caller that would turn a return value into an exit code, so the
  // process is ended explicitly.
  ExitProcess(0);
  return 0;
}
