// What camhost needs from the operating system beyond the standard library: loading libraries,
// placing files without ever exposing a partial one, Ctrl+C, terminals and child programs.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

// Folder of the running camhost executable; the plug-in and modules are found relative to it.
std::string ExecutableDirectory();

// The plug-in's file name on this system.
const char* PluginFileName();

class Library {
public:
  // Null on failure, with the loader's own explanation in error. A library kept loaded stays
  // mapped after its handle goes, for code that may still run (a module's own threads) or be
  // looked at (a leak checker reading the module's globals) until the process ends.
  static std::unique_ptr<Library> Open(const std::string& path, std::string& error,
                                       bool keepLoaded = false);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* Find(const char* symbol) const;
  // Whether a later load of that bare name, such as the plug-in's load of its camera module, gets
  // this library (matched by its SONAME on Linux, by its file name on Windows).
  bool AnswersToName(const std::string& name) const;

private:
  explicit Library(void* handle) : handle_(handle) {}
  void* handle_;
};

enum class SaveResult {
  kSaved,
  kNameTaken,  // something appeared under the final name meanwhile; it was left alone
  kStopped,    // Ctrl+C arrived while copying
  kFailed,
};

struct SaveOutcome {
  SaveResult result = SaveResult::kFailed;
  bool linked = false;  // a hard link, no bytes copied
  std::string error;
};

// Puts the content of source under folder/name. The final name only ever shows a complete file:
// the data goes to a hidden temporary name in the folder first (a hard link where the file system
// allows, else a kernel-side copy flushed to disk), then is renamed, never over an existing file.
SaveOutcome SaveFileAs(const std::string& source, const std::string& folder,
                       const std::string& name);

// Writes bytes under folder/name the same all-or-nothing way, replacing an older file.
bool WriteFileAtomically(const std::string& folder, const std::string& name,
                         std::span<const uint8_t> bytes, std::string& error);

// Fails when no file can be created in the folder: checked by creating one, since permission bits
// say little (root ignores them, read-only mounts do not show in them).
bool CheckFolderWritable(const std::string& folder, std::string& error);

// The first Ctrl+C only raises a flag that the batch checks; a second one removes the temporary
// file being written and ends the process at once.
void InstallInterruptHandler();
bool InterruptRequested();

bool StandardErrorIsTerminal();

// Runs program with its arguments, its standard output discarded, and waits; its exit code, or
// -1 with error set.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               std::string& error);

// Sets a variable for this process and every library in it, whichever runtime reads it.
void SetEnvironment(const std::string& name, const std::string& value);

// A text unique to this process, for temporary names that other camhost runs never pick.
std::string ProcessTag();

}  // namespace host
