// Process folders on Windows: the mark is a file held open without delete sharing for the life of
// the process. The system closes every handle of a process that ends, so a dead process's mark can
// be deleted and a live one's cannot.
#include <atomic>
#include <string>
#include <vector>

#include "platform/private_directory_native.h"
#include "platform/private_directory_win32.h"
#include "platform/process_folder.h"
#include "platform/system_calls_win32.h"

namespace platform {

struct ProcessFolderHandle {
  DirectoryHandle* parent;  // borrowed from the private folder, which outlives it
  std::string name;
  Directory directory;
  HANDLE mark = INVALID_HANDLE_VALUE;
};

namespace {

constexpr int kNameAttempts = 16;

std::string FreshName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  return std::string(prefix) + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(::GetTickCount()) + "-" + std::to_string(counter.fetch_add(1));
}

// The names in a folder that match the pattern ("*" for all), without "." and "..".
std::vector<std::string> NamesIn(const std::string& folder, const char* pattern, bool folders) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = win32::FindFirstFileA((folder + "\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (name != "." && name != ".." && isFolder == folders && !isLink) names.push_back(name);
  } while (win32::FindNextFileA(search, &found));
  win32::FindClose(search);
  return names;
}

// Removes everything in the folder, what is in its folders too (a program's folder may hold the
// plug-in's own process folder), and then the folder itself.
void RemoveFolder(const std::string& path) {
  for (const std::string& name : NamesIn(path, "*", false)) {
    win32::DeleteFileA((path + "\\" + name).c_str());
  }
  for (const std::string& name : NamesIn(path, "*", true)) RemoveFolder(path + "\\" + name);
  win32::RemoveDirectoryA(path.c_str());
}

}  // namespace

void ProcessFolderCloser::operator()(ProcessFolderHandle* folder) const noexcept {
  if (folder == nullptr) return;
  if (folder->mark != INVALID_HANDLE_VALUE) win32::CloseHandle(folder->mark);
  const std::string path = PathIn(folder->parent, folder->name);
  win32::DeleteFileA((path + "\\" + kProcessFolderMarkName).c_str());
  folder->directory.reset();
  // Fails while pictures still hold files there; the next user then finds no live mark.
  win32::RemoveDirectoryA(path.c_str());
  delete folder;
}

Result<ProcessFolder> CreateProcessFolder(DirectoryHandle* parent, const ProcessFolderKind& kind) {
  if (parent == nullptr) return NativeError{ERROR_INVALID_HANDLE};
  // Why the last attempt failed.
  int error = ERROR_PATH_NOT_FOUND;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    auto folder = std::make_unique<ProcessFolderHandle>();
    folder->parent = parent;
    folder->name = FreshName(kind.prefix);
    const std::string path = PathIn(parent, folder->name);
    if (!win32::CreateDirectoryA(path.c_str(), nullptr)) {
      error = static_cast<int>(::GetLastError());
      if (error == ERROR_ALREADY_EXISTS) continue;
      return NativeError{error};
    }
    Result<Directory, DirectoryError> opened = [&]() -> Result<Directory, DirectoryError> {
      if (kind.mustBePrivate) return OpenPrivateDirectory(path);
      Result<Directory, directory_native::OpenFailure> plain = directory_native::Open(path);
      if (!plain.ok()) return static_cast<const DirectoryError&>(plain.error());
      return std::move(plain).value();
    }();
    if (!opened.ok()) {
      error = opened.error().nativeError;
      continue;
    }
    folder->directory = std::move(opened).value();
    // No FILE_SHARE_DELETE: nobody can delete the mark while this process holds it.
    folder->mark = win32::CreateFileA((path + "\\" + kProcessFolderMarkName).c_str(),
                                      GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (folder->mark == INVALID_HANDLE_VALUE) {
      error = static_cast<int>(::GetLastError());
      continue;
    }
    return ProcessFolder(folder.release());
  }
  return NativeError{error};
}

DirectoryHandle* ProcessFolderDirectory(ProcessFolderHandle* folder) {
  return folder != nullptr ? folder->directory.get() : nullptr;
}

const std::string& ProcessFolderName(const ProcessFolderHandle* folder) { return folder->name; }

bool ProcessFolderStillThere(ProcessFolderHandle* folder) {
  if (folder == nullptr || !folder->directory) return false;
  const DWORD attributes = win32::GetFileAttributesA(PathIn(folder->parent, folder->name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int RemoveDeadProcessFolders(DirectoryHandle* parent, const ProcessFolderKind& kind) {
  if (parent == nullptr) return 0;
  int removed = 0;
  const std::string pattern = std::string(kind.prefix) + "*";
  for (const std::string& name : NamesIn(parent->path, pattern.c_str(), true)) {
    if (!IsProcessFolderName(name, kind)) continue;
    const std::string path = PathIn(parent, name);
    // Deleting the mark only works once its process has let go of it.
    if (!win32::DeleteFileA((path + "\\" + kProcessFolderMarkName).c_str()) &&
        ::GetLastError() != ERROR_FILE_NOT_FOUND) {
      continue;
    }
    RemoveFolder(path);
    ++removed;
  }
  return removed;
}

}  // namespace platform
