/*
 * Runs a helper program with CreateProcessA, with two anonymous pipes as its standard input and
 * output. The constructor files the process handle and the parent's pipe ends in a table keyed by
 * the object's address, and the other methods look them up there. A pid_ above zero marks a child
 * not yet waited for; Wait sets it to -1 and keeps the exit code for later calls. The destructor
 * kills, waits, closes the pipes and drops the entry.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/system_calls_win32.h"
#include "support/child_process.h"
#include "support/win32/command_line.h"

namespace testing_support {
namespace {

// The header keeps descriptors and a process id as ints; the handles of each running child live
// here, keyed by its ChildProcess.
struct ChildHandles {
  HANDLE process = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

// Guards the shape of the map only. The handles inside an entry are read and changed without it.
std::mutex tableLock;
std::map<const ChildProcess*, ChildHandles>& Table() {
  static std::map<const ChildProcess*, ChildHandles> table;
  return table;
}

// The reference outlives the lock: a std::map entry stays put while others are added or erased. A
// child without an entry gets one with null handles, which the callers take as nothing to act on.
ChildHandles& HandlesOf(const ChildProcess* child) {
  std::lock_guard<std::mutex> guard(tableLock);
  return Table()[child];
}

// Nulling the handle makes a second close do nothing, as when CloseInput ran before the
// destructor.
void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

// A dot counts only after the last separator: in "build.dir/tool" the dot is at 5 and the slash at
// 9, so there is no extension.
bool HasExtension(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingFolder) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inputRead = nullptr;
  HANDLE inputWrite = nullptr;
  HANDLE outputRead = nullptr;
  HANDLE outputWrite = nullptr;
  // An early return leaves pid_ and exitCode_ at -1, so started() is false and Wait returns -1.
  if (!::CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) return;
  if (!::CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) {
    CloseIfOpen(inputRead);
    CloseIfOpen(inputWrite);
    return;
  }
  // The child inherits only its own ends.
  ::SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine = testing_support::CommandLine(program, arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // With a null first argument, Windows takes the program from the start of the command line.
  // Handle inheritance must be TRUE for the pipe ends to reach the child.
  BOOL ok =
      ::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &started);
  // The child has its own copies by now. If this process kept outputWrite open, the pipe would
  // never report its end and WaitForLine would run to its deadline.
  CloseIfOpen(inputRead);
  CloseIfOpen(outputWrite);
  if (!ok) {
    CloseIfOpen(inputWrite);
    CloseIfOpen(outputRead);
    return;
  }
  ::CloseHandle(started.hThread);
  pid_ = static_cast<int>(started.dwProcessId);
  ChildHandles& handles = HandlesOf(this);
  handles.process = started.hProcess;
  handles.input = inputWrite;
  handles.output = outputRead;
}

ChildProcess::~ChildProcess() {
  // Kill comes first because Wait has no time limit. After an earlier Wait both do nothing.
  Kill();
  Wait();
  {
    ChildHandles& handles = HandlesOf(this);
    CloseIfOpen(handles.input);
    CloseIfOpen(handles.output);
  }
  // HandlesOf locks this same non-recursive mutex, so it must not be called below here. The entry
  // has to go because a later object may have the same address.
  std::lock_guard<std::mutex> guard(tableLock);
  Table().erase(this);
}

bool ChildProcess::WaitForLine(const std::string& expected, int timeoutMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  ChildHandles& handles = HandlesOf(this);
  for (;;) {
    // Lines before the match are dropped and text after it stays for the next call: waiting for
    // "locked" in "a\nlocked\nb" leaves "b". A last line without a newline never matches.
    for (size_t end; (end = buffered_.find('\n')) != std::string::npos;) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line == expected) return true;
    }
    if (handles.output == nullptr) return false;
    // Anonymous pipes have no waitable reads: look, then sleep a little.
    DWORD available = 0;
    // Fails once the child's end is closed and the pipe is drained, which is the end of output.
    if (!::PeekNamedPipe(handles.output, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) {
      // The deadline counts only when the pipe is empty, so output already there is still examined
      // with a timeout of 0.
      if (Clock::now() >= deadline) return false;
      ::Sleep(2);
      continue;
    }
    char chunk[256];
    DWORD got = 0;
    // Cannot block, since the peek saw at least one byte.
    if (!::ReadFile(handles.output, chunk, sizeof chunk, &got, nullptr) || got == 0) return false;
    buffered_.append(chunk, got);
  }
}

void ChildProcess::CloseInput() { CloseIfOpen(HandlesOf(this).input); }

// Leaves pid_ and the handle as they are, so Wait can still collect the exit code.
void ChildProcess::Kill() {
  ChildHandles& handles = HandlesOf(this);
  // 128 + 9, the code of a POSIX child killed the same way.
  if (pid_ > 0 && handles.process != nullptr) ::TerminateProcess(handles.process, 137);
}

int ChildProcess::Wait() {
  ChildHandles& handles = HandlesOf(this);
  if (pid_ <= 0 || handles.process == nullptr) return exitCode_;
  pid_ = -1;
  DWORD code = 0;
  if (::WaitForSingleObject(handles.process, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(handles.process, &code)) {
    CloseIfOpen(handles.process);
    return exitCode_ = -1;
  }
  CloseIfOpen(handles.process);
  return exitCode_ = static_cast<int>(code);
}

// "tests/support/mutex_holder" gains ".exe"; a name with an extension is kept.
std::string BuiltProgram(const std::string& relativePath) {
  const std::string program = HasExtension(relativePath) ? relativePath : relativePath + ".exe";
  if (const char* top = std::getenv("CAMERA_TEST_BINARY_DIR"); top != nullptr && *top != '\0') {
    return std::string(top) + "/" + program;
  }
  char self[MAX_PATH * 4] = {};
  DWORD length = ::GetModuleFileNameA(nullptr, self, sizeof self);
  std::filesystem::path folder = std::filesystem::path(std::string(self, length)).parent_path();
  // Run by hand, a test sits somewhere below the top of the build tree.
  for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
    std::filesystem::path candidate = at / program;
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
    // A root is its own parent, so the path never becomes empty and the loop must stop here.
    if (at == at.parent_path()) break;
  }
  // Nothing was found, so this path need not exist; starting it then fails.
  return (folder / program).string();
}

std::string MutexHolderProgram() { return BuiltProgram("tests/support/mutex_holder"); }

}  // namespace testing_support
