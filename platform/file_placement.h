// Placing a saved file without ever exposing a partial one, and making it durable: a staged copy
// (a hard link where the file system allows, else a kernel-side copy), a rename that never
// replaces what is there, flushes of data and of folder entries, and a file written whole under
// a temporary name. The steps on which a user's pictures depend, so every one goes through the
// system-call table and can be failed by a test.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class SaveResult {
  kSaved,
  kNameTaken,  // something is already under the final name; it was left alone
  kFailed,
};

struct SaveOutcome {
  SaveResult result = SaveResult::kFailed;
  bool linked = false;  // a hard link, no bytes copied
  std::string error;
};

// Puts source's content under staged, a new name: a hard link where the file system allows (no
// bytes copied), else a kernel-side copy. Nothing is flushed: see FlushFiles.
SaveOutcome StageFile(const std::string& source, const std::string& staged);

// Puts a copy of source's bytes under staged, a new name, never a hard link: a second copy that
// survives the loss of the first one's disk. Nothing is flushed: see FlushFiles.
SaveOutcome StageCopy(const std::string& source, const std::string& staged);

// Renames a staged file to final, never over an existing file (kNameTaken then).
SaveResult CommitFile(const std::string& staged, const std::string& final, std::string& error);

// Makes the data of these files, all in folder's file system, durable: one flush of the whole file
// system where the system has it (syncfs), else one flush per file.
bool FlushFiles(const std::string& folder, const std::vector<std::string>& files,
                std::string& error);

// Makes the entries of a folder (names renamed into it) durable.
bool FlushFolderEntries(const std::string& folder, std::string& error);

// Writes bytes under final through temp (a new name in the same file system), replacing an older
// file; flushed to disk at once unless the caller flushes it with others later (FlushFiles).
bool WriteFileAtomically(const std::string& temp, const std::string& final,
                         std::span<const uint8_t> bytes, bool flushNow, std::string& error);

}  // namespace platform
