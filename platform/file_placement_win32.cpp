// Placing files on Windows: CreateHardLinkA, else a copy through a buffer, and a MoveFileExA that
// never replaces and is written through; FlushFileBuffers file by file.
#include <vector>

#include "platform/file_placement.h"
#include "platform/native_error.h"
#include "platform/owned_handle_win32.h"
#include "platform/system_calls_win32.h"

namespace platform {
namespace {

constexpr DWORD kCopyChunkBytes = 1u << 20;  // between two looks at the Ctrl+C flag

// The system's words, without the full stop its messages end in, for messages that go on.
std::string SystemMessage(DWORD code) {
  std::string message = NativeErrorMessage(static_cast<int>(code));
  while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
  return message;
}

std::string ErrorText(const std::string& what) {
  return what + ": " + SystemMessage(::GetLastError());
}

// Exclusive: fails when the name exists. Others may read it, and the control handler may delete it.
HANDLE CreateTemp(const std::string& path) {
  return win32::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > kCopyChunkBytes ? kCopyChunkBytes : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!win32::WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// A copy through a buffer rather than CopyFileExA, whose destination the control handler could
// not remove while it is being written.
SaveResult CopyIntoTemp(const std::string& source, const std::string& temp, std::string& error) {
  win32::OwnedHandle from(win32::CreateFileA(
      source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!from.valid()) {
    error = ErrorText("open " + source);
    return SaveResult::kFailed;
  }
  win32::OwnedHandle to(CreateTemp(temp));
  if (!to.valid()) {
    error = ErrorText("create " + temp);
    return SaveResult::kFailed;
  }
  std::vector<uint8_t> buffer(kCopyChunkBytes);
  for (;;) {
    DWORD got = 0;
    if (!win32::ReadFile(from.get(), buffer.data(), kCopyChunkBytes, &got, nullptr)) {
      error = ErrorText("read " + source);
      return SaveResult::kFailed;
    }
    if (got == 0) break;
    if (!WriteAll(to.get(), buffer.data(), got)) {
      error = ErrorText("write " + temp);
      return SaveResult::kFailed;
    }
  }
  if (!to.Close()) {
    error = ErrorText("close " + temp);
    return SaveResult::kFailed;
  }
  return SaveResult::kSaved;
}

SaveResult RenameNoReplace(const std::string& temp, const std::string& final, std::string& error) {
  if (win32::MoveFileExA(temp.c_str(), final.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return SaveResult::kSaved;
  }
  const DWORD code = ::GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return SaveResult::kNameTaken;
  error = "rename to " + final + ": " + SystemMessage(code);
  return SaveResult::kFailed;
}

// A link shares the plug-in's file, whose permissions came from the temporary folder (usually the
// user's alone); a saved picture gets the output folder's, as a copy would. An empty DACL that is
// not protected leaves only what the folder passes on. Best effort, as a copy's defaults would be.
void InheritFolderPermissions(const std::string& path) {
  ACL empty;
  if (!win32::InitializeAcl(&empty, sizeof empty, ACL_REVISION)) return;
  win32::SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, &empty, nullptr);
}

}  // namespace

SaveOutcome StageFile(const std::string& source, const std::string& staged) {
  SaveOutcome outcome;
  if (win32::CreateHardLinkA(staged.c_str(), source.c_str(), nullptr)) {
    outcome.linked = true;
    outcome.result = SaveResult::kSaved;
    InheritFolderPermissions(staged);
    return outcome;
  }
  outcome.result = CopyIntoTemp(source, staged, outcome.error);
  if (outcome.result != SaveResult::kSaved) win32::DeleteFileA(staged.c_str());
  return outcome;
}

SaveOutcome StageCopy(const std::string& source, const std::string& staged) {
  SaveOutcome outcome;
  outcome.result = CopyIntoTemp(source, staged, outcome.error);
  if (outcome.result != SaveResult::kSaved) win32::DeleteFileA(staged.c_str());
  return outcome;
}

SaveResult CommitFile(const std::string& staged, const std::string& final, std::string& error) {
  return RenameNoReplace(staged, final, error);
}

// No flush of a whole file system without administrator rights here: file by file.
bool FlushFiles(const std::string&, const std::vector<std::string>& files, std::string& error) {
  for (const std::string& file : files) {
    win32::OwnedHandle handle(win32::CreateFileA(
        file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid() || !win32::FlushFileBuffers(handle.get())) {
      error = ErrorText("flush " + file);
      return false;
    }
  }
  return true;
}

// Renames are written through (MOVEFILE_WRITE_THROUGH): nothing is left to flush.
bool FlushFolderEntries(const std::string&, std::string&) { return true; }

bool WriteFileAtomically(const std::string& temp, const std::string& final,
                         std::span<const uint8_t> bytes, bool flushNow, std::string& error) {
  bool ok = false;
  {
    win32::OwnedHandle file(CreateTemp(temp));
    if (!file.valid()) {
      error = ErrorText("create " + temp);
      return false;
    }
    ok = WriteAll(file.get(), bytes.data(), bytes.size());
    if (!ok) error = ErrorText("write " + temp);
    if (ok && flushNow && !win32::FlushFileBuffers(file.get())) {
      ok = false;
      error = ErrorText("flush " + temp);
    }
    if (ok && !file.Close()) {
      ok = false;
      error = ErrorText("close " + temp);
    }
  }
  if (ok && !win32::MoveFileExA(temp.c_str(), final.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = ErrorText("rename to " + final);
  }
  if (!ok) win32::DeleteFileA(temp.c_str());
  return ok;
}

}  // namespace platform
