// camhost on the Windows API: libraries through LoadLibraryA, an import's folder held by a lock
// file open without sharing, Ctrl+C through the console's control handler.
#include <windows.h>
// After windows.h, which it needs.
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/os/command_line_win32.h"
#include "host/os/host_os.h"
#include "host/os/host_os_native.h"
#include "platform/owned_handle_win32.h"

namespace host {
namespace {

constexpr DWORD kLongestPath = 32768;  // what the API takes at most, in characters

// The control handler runs on a thread of its own, hence atomics.
std::atomic<int> interruptCount{0};

void WriteToStandardError(const char* text) noexcept {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

// Ctrl+Break counts as Ctrl+C (it is what reaches a program started in a process group of its
// own). Closing the console window stops at once, as a second Ctrl+C does.
BOOL WINAPI OnControl(DWORD event) noexcept {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (interruptCount.fetch_add(1) == 0 && event != CTRL_CLOSE_EVENT) {
    WriteToStandardError(
        "\ncamhost: stopping after the current picture (Ctrl+C again to stop at once)\n");
    return TRUE;
  }
  // What is half written is in the run folder, which the next run removes.
  WriteToStandardError("camhost: stopped\n");
  // Not ExitProcess: the main thread may be inside the plug-in, holding locks that the libraries'
  // detach code would wait for.
  ::TerminateProcess(::GetCurrentProcess(), 1);
  return TRUE;
}

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : "";
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

std::string ErrorText(const std::string& what) {
  return what + ": " + SystemMessage(::GetLastError());
}

// LoadLibraryA wants backslashes; the rest of camhost joins paths with either.
std::string NativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace

namespace os_native {
const char kPathSeparator = '\\';
}  // namespace os_native

std::string UserCacheFolder() {
  for (const char* name : {"LOCALAPPDATA", "TEMP", "TMP"}) {
    const char* folder = std::getenv(name);
    if (folder != nullptr && folder[0] != '\0') return folder;
  }
  return ".";
}

std::string UserConfigFolder() {
  const char* folder = std::getenv("APPDATA");
  return folder != nullptr && folder[0] != '\0' ? folder : std::string();
}

// The local application data folder is the user's alone; only a link is refused.
bool MakeOwnFolder(const std::string& path, bool ownLink, std::string& error) {
  std::error_code code;
  std::filesystem::create_directory(path, code);
  const std::filesystem::file_status status =
      ownLink ? std::filesystem::status(path, code) : std::filesystem::symlink_status(path, code);
  if (std::filesystem::is_directory(status)) return true;
  error = path + " is not a folder of this user's";
  return false;
}

std::string ExecutableDirectory() {
  std::vector<char> buffer(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return ".";
    if (length < buffer.size() || buffer.size() >= kLongestPath) break;
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data(), length);
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // A drive's root keeps its separator: "c:" alone is the drive's current folder.
  return slash > 0 && path[slash - 1] == ':' ? path.substr(0, slash + 1) : path.substr(0, slash);
}

const char* PluginFileName() { return "camera_plugin.dll"; }

std::unique_ptr<Library> Library::Open(const std::string& path, std::string& error,
                                       bool keepLoaded) {
  // A file that is not a library, or one missing a DLL it needs, gives an error, not a dialog box.
  DWORD previousMode = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = ::LoadLibraryA(NativePath(path).c_str());
  const DWORD code = ::GetLastError();
  ::SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) {
    error = SystemMessage(code);
    return nullptr;
  }
  if (keepLoaded) {
    // Pinned: the module stays mapped whatever FreeLibrary calls follow.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                         reinterpret_cast<LPCSTR>(module), &pinned);
  }
  return std::unique_ptr<Library>(new Library(module));
}

Library::~Library() { ::FreeLibrary(static_cast<HMODULE>(handle_)); }

void* Library::Find(const char* symbol) const {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

bool Library::AnswersToName(const std::string& name) const {
  // A load by bare name takes a module already loaded under that file name, wherever it came
  // from; GetModuleHandleA answers with that module without loading anything.
  return ::GetModuleHandleA(name.c_str()) == static_cast<HMODULE>(handle_);
}

// Where an import holds its output folder (the POSIX systems lock the folder itself).
constexpr char kImportLockFileName[] = ".camhost-import-lock";

struct FolderLock::Held {
  explicit Held(HANDLE handle) : file(handle) {}
  platform::win32::OwnedHandle file;
};

FolderLock::FolderLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
FolderLock::~FolderLock() = default;

std::unique_ptr<FolderLock> FolderLock::TryTake(const std::string& folder, bool& busy) {
  busy = false;
  // A file open without sharing, which goes when it is closed, however the process ends.
  const std::string path = folder + "\\" + kImportLockFileName;
  auto held = std::make_unique<Held>(
      ::CreateFileA(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!held->file.valid()) {
    // Access denied: the last holder's file is on its way out.
    const DWORD code = ::GetLastError();
    busy = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return std::unique_ptr<FolderLock>(new FolderLock(std::move(held)));
}

bool CheckFolderWritable(const std::string& folder, std::string& error) {
  const std::string probe = folder + "\\" + os_native::ProbeName("probe");
  platform::win32::OwnedHandle file(
      ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.valid()) {
    error = ErrorText("cannot write into " + folder);
    return false;
  }
  return true;
}

std::optional<WriteProblem> CheckFolderTakes(const std::string& folder, uint64_t bytes) {
  const std::string probe = folder + "\\" + os_native::ProbeName("room");
  auto problem = [] {
    const DWORD number = ::GetLastError();
    return WriteProblem{number == ERROR_DISK_FULL || number == ERROR_HANDLE_DISK_FULL,
                        SystemMessage(number)};
  };
  platform::win32::OwnedHandle file(
      ::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.valid()) return problem();
  // Setting the end allocates the room, so a full disk says so now.
  LARGE_INTEGER size;
  size.QuadPart = static_cast<LONGLONG>(bytes);
  if (!::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN) || !::SetEndOfFile(file.get())) {
    return problem();
  }
  return std::nullopt;
}

void InstallInterruptHandler() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // A program started in a process group of its own inherits Ctrl+C ignored; take it back.
  ::SetConsoleCtrlHandler(nullptr, FALSE);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
}

bool InterruptRequested() { return interruptCount.load() != 0; }

bool StandardErrorIsTerminal() {
  if (_isatty(_fileno(stderr)) == 0) return false;
  // The progress line redraws itself with escape codes, which a console only takes when asked;
  // one that refuses (before Windows 10) gets no progress line rather than stray characters.
  HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error) {
  std::string commandLine = host::win32::CommandLine(program, arguments);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  platform::win32::OwnedHandle discard(::CreateFileA("NUL", GENERIC_WRITE,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                     &inheritable, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = discard.get();
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(NativePath(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                        nullptr, nullptr, &startup, &started)) {
    error = ErrorText(program);
    return -1;
  }
  platform::win32::OwnedHandle process(started.hProcess);
  ::CloseHandle(started.hThread);
  DWORD code = 0;
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(process.get(), &code)) {
    error = ErrorText("wait for " + program);
    return -1;
  }
  return static_cast<int>(code);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // The process's block, which GetEnvironmentVariableA reads, and the C runtime's copy, which
  // getenv reads in every module sharing the runtime.
  ::SetEnvironmentVariableA(name.c_str(), value.c_str());
  _putenv((name + "=" + value).c_str());
}

std::string SimulatedCameraSessionFile() {
  char folder[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return {};
  return std::string(folder, length) + "simcam-sessions";
}

std::string ProcessTag() { return std::to_string(::GetCurrentProcessId()); }

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // No access asked: only the file's information is read. Backup semantics open folders too.
  platform::win32::OwnedHandle file(
      ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!file.valid() || !::GetFileInformationByHandle(file.get(), &information)) {
    return std::nullopt;
  }
  return FileIdentity{
      information.dwVolumeSerialNumber,
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

bool OthersCanEmptyFolder(const std::string&, std::string&) { return false; }

bool SetModificationTime(const std::string& path, std::chrono::system_clock::time_point when,
                         std::string& error) {
  // File times count 100 ns steps from 1601.
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  const int64_t ticks = std::chrono::duration_cast<Ticks>(when.time_since_epoch()).count() +
                        kSecondsFrom1601To1970 * Ticks::period::den;
  if (ticks < 0) {
    error = "a time before 1601";
    return false;
  }
  platform::win32::OwnedHandle file(::CreateFileA(
      path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = SystemMessage(::GetLastError());
    return false;
  }
  const FILETIME time{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  if (!::SetFileTime(file.get(), nullptr, nullptr, &time)) {
    error = SystemMessage(::GetLastError());
    return false;
  }
  return true;
}

}  // namespace host
