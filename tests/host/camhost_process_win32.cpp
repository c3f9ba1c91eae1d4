#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <thread>

#include "host/camhost_process.h"
#include "support/child_process.h"
#include "support/win32/command_line.h"

namespace camhost_test {
namespace {

// 128 + 9, the code of a POSIX child killed the same way.
constexpr UINT kKilledExitCode = 137;

void CloseIfOpen(HANDLE& handle) {
  if (handle != nullptr) ::CloseHandle(handle);
  handle = nullptr;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// This process's environment with the changes, as CreateProcess takes it: "NAME=value" strings,
// sorted by name without regard to case (names are matched that way too), then an empty one.
std::string ChildEnvironment(const Environment& changes) {
  std::map<std::string, std::string> changed;
  for (const auto& [name, value] : changes) changed[Upper(name)] = value;
  std::vector<std::string> entries;
  char* block = ::GetEnvironmentStringsA();
  for (const char* entry = block; entry != nullptr && *entry != '\0';
       entry += std::strlen(entry) + 1) {
    const std::string text = entry;
    // Names start after the first character: "=C:=C:\..." is the current folder of drive C.
    const std::string name = Upper(text.substr(0, text.find('=', 1)));
    if (!changed.contains(name)) entries.push_back(text);
  }
  ::FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : changes) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return Upper(a.substr(0, a.find('=', 1))) < Upper(b.substr(0, b.find('=', 1)));
  });
  std::string result;
  for (const std::string& entry : entries) result += entry + '\0';
  return result + '\0';
}

// As a text-mode reader sees it: the C runtime's text mode ends lines with CR LF.
void ReadToEnd(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD got = 0;
  std::string raw;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    raw.append(buffer, got);
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r' || i + 1 == raw.size() || raw[i + 1] != '\n') into += raw[i];
  }
}

}  // namespace

struct CamhostProcess::Child {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;  // the main thread, which Pause stops
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

std::string CamhostPath() { return testing_support::BuiltProgram("host/camhost"); }

std::string PluginPath() {
  return testing_support::BuiltProgram("plugin/for-tests/camera_plugin.dll");
}

CamhostProcess::CamhostProcess(const std::vector<std::string>& arguments,
                               const Environment& environment, const std::string& input,
                               bool /*onTerminal: no terminals here*/)
    : child_(std::make_unique<Child>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE pipes[3][2] = {};  // read and write ends of standard input, output and error
  for (auto& pipe : pipes) {
    if (!::CreatePipe(&pipe[0], &pipe[1], &inheritable, 0)) {
      for (auto& made : pipes) {
        CloseIfOpen(made[0]);
        CloseIfOpen(made[1]);
      }
      return;
    }
  }
  // The child inherits only its own ends.
  ::SetHandleInformation(pipes[0][1], HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(pipes[1][0], HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(pipes[2][0], HANDLE_FLAG_INHERIT, 0);

  const std::string program = CamhostPath();
  std::string commandLine = testing_support::CommandLine(program, WithTestPlugin(arguments));
  std::string variables = ChildEnvironment(environment);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = pipes[0][0];
  startup.hStdOutput = pipes[1][1];
  startup.hStdError = pipes[2][1];
  PROCESS_INFORMATION started{};
  const BOOL ok = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                   variables.data(), nullptr, &startup, &started);
  CloseIfOpen(pipes[0][0]);
  CloseIfOpen(pipes[1][1]);
  CloseIfOpen(pipes[2][1]);
  child_->out = pipes[1][0];
  child_->err = pipes[2][0];
  if (ok) {
    child_->process = started.hProcess;
    child_->thread = started.hThread;
    // The input is small; the pipe holds it all, and closing it gives the child its end.
    DWORD written = 0;
    if (!input.empty()) {
      ::WriteFile(pipes[0][1], input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
  }
  CloseIfOpen(pipes[0][1]);
}

CamhostProcess::~CamhostProcess() {
  if (child_->process != nullptr) {
    ::TerminateProcess(child_->process, kKilledExitCode);
    ::WaitForSingleObject(child_->process, INFINITE);
  }
  CloseIfOpen(child_->process);
  CloseIfOpen(child_->thread);
  CloseIfOpen(child_->out);
  CloseIfOpen(child_->err);
}

bool CamhostProcess::started() const { return child_->process != nullptr; }

void CamhostProcess::Pause() {
  if (child_->thread != nullptr) ::SuspendThread(child_->thread);
}

void CamhostProcess::Resume() {
  if (child_->thread != nullptr) ::ResumeThread(child_->thread);
}

void CamhostProcess::Interrupt() {
  if (child_->process == nullptr) return;
  // What the console does for Ctrl+C: it starts a thread in the program at the system's control
  // routine, which calls the program's handlers. The tests have no console to share with the
  // child (GenerateConsoleCtrlEvent needs one), so they do the same; system DLLs sit at one
  // address in every process.
  for (const char* library : {"kernelbase.dll", "kernel32.dll"}) {
    HMODULE module = ::GetModuleHandleA(library);
    FARPROC routine = module != nullptr ? ::GetProcAddress(module, "CtrlRoutine") : nullptr;
    if (routine == nullptr) continue;
    HANDLE thread = ::CreateRemoteThread(
        child_->process, nullptr, 0,
        reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(routine)),
        reinterpret_cast<void*>(static_cast<uintptr_t>(CTRL_C_EVENT)), 0, nullptr);
    if (thread != nullptr) ::CloseHandle(thread);
    return;
  }
}

void CamhostProcess::Signal(int) { Interrupt(); }

void CamhostProcess::Kill() {
  if (child_->process != nullptr) ::TerminateProcess(child_->process, 137);
}

bool TerminalsAvailable() { return false; }

Outcome CamhostProcess::Finish() {
  Outcome outcome;
  // Anonymous pipes have no waitable reads: standard error gets a thread of its own, so that a
  // full pipe on one side never stalls the child while this reads the other.
  std::thread errors([&] {
    if (child_->err != nullptr) ReadToEnd(child_->err, outcome.err);
  });
  if (child_->out != nullptr) ReadToEnd(child_->out, outcome.out);
  errors.join();
  CloseIfOpen(child_->out);
  CloseIfOpen(child_->err);
  if (child_->process != nullptr) {
    DWORD code = 0;
    if (::WaitForSingleObject(child_->process, INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(child_->process, &code)) {
      outcome.exitCode = static_cast<int>(code);
    }
    CloseIfOpen(child_->process);
    CloseIfOpen(child_->thread);
  }
  return outcome;
}

Outcome RunCamhost(const std::vector<std::string>& arguments, const Environment& environment,
                   const std::string& input) {
  CamhostProcess process(arguments, environment, input);
  return process.Finish();
}

std::string OtherFileSystemFolder() {
  // Under Wine, drive Z: is the Unix root and its /dev/shm is in memory, while the temporary
  // folder is in the prefix on disk. Plain Windows has no folder known to be elsewhere.
  HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  const bool wine = ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return wine ? "Z:\\dev\\shm" : "";
}

}  // namespace camhost_test
