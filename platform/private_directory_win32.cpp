// A folder held open by handle, checked once, with files created in it by name.
//
// The handle is opened without FILE_SHARE_DELETE, so while it is held nobody can rename, delete or
// replace the folder: the path checked is the path the files are created under.
#include "platform/private_directory_win32.h"

#include <memory>
#include <vector>

#include "platform/file_win32.h"
#include "platform/private_directory_native.h"

namespace platform {

std::string PathIn(const DirectoryHandle* directory, const std::string& name) {
  const std::string& folder = directory->path;
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + '\\' + name;
}

namespace {

constexpr DWORD kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
// Reparse points (links, junctions) are opened as themselves, never followed.
constexpr DWORD kDirectoryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

HANDLE OpenFolder(const std::string& folder) {
  return win32::CreateFileA(folder.c_str(), kDirectoryAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, kDirectoryFlags, nullptr);
}

struct LocalMemoryFreer {
  void operator()(void* memory) const noexcept { ::LocalFree(memory); }
};

class Token {
public:
  Token() {
    if (!win32::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &handle_)) handle_ = nullptr;
  }
  ~Token() {
    if (handle_ != nullptr) win32::CloseHandle(handle_);
  }
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;

  // The SID at the start of a TOKEN_USER or TOKEN_OWNER record; empty when it cannot be read.
  std::vector<unsigned char> Query(TOKEN_INFORMATION_CLASS kind) const {
    std::vector<unsigned char> record;
    if (handle_ == nullptr) return record;
    DWORD needed = 0;
    win32::GetTokenInformation(handle_, kind, nullptr, 0, &needed);
    if (needed == 0) return record;
    record.resize(needed);
    if (!win32::GetTokenInformation(handle_, kind, record.data(), needed, &needed)) record.clear();
    return record;
  }

private:
  HANDLE handle_ = nullptr;
};

// Whether the folder belongs to this user: its owner is the user, or the owner the user's new
// objects get (an elevated administrator's objects belong to the Administrators group). The error
// when the question cannot be answered.
Result<bool> OwnedByThisUser(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD rc = win32::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                    nullptr, nullptr, nullptr, &descriptor);
  if (rc != ERROR_SUCCESS) return NativeError{static_cast<int>(rc)};
  std::unique_ptr<void, LocalMemoryFreer> descriptorMemory(descriptor);
  Token token;
  std::vector<unsigned char> user = token.Query(TokenUser);
  std::vector<unsigned char> defaultOwner = token.Query(TokenOwner);
  if (user.empty() && defaultOwner.empty()) return NativeError{static_cast<int>(::GetLastError())};
  if (!user.empty() && ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
    return true;
  }
  if (!defaultOwner.empty() &&
      ::EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(defaultOwner.data())->Owner)) {
    return true;
  }
  return false;
}

}  // namespace

namespace directory_native {

const int kNoDirectoryError = ERROR_INVALID_HANDLE;
const int kNotPlainNameError = ERROR_INVALID_NAME;

// A drive root keeps its separator: "c:" alone would mean the drive's current folder.
std::string WithoutTrailingSeparators(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1]) && path[end - 2] != ':') --end;
  return path.substr(0, end);
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

Result<Directory, OpenFailure> Open(const std::string& folder) {
  HANDLE handle = OpenFolder(folder);
  if (handle != INVALID_HANDLE_VALUE) return Directory(new DirectoryHandle{handle, folder});
  const int error = static_cast<int>(::GetLastError());
  return OpenFailure{{{error}, false}, error == ERROR_FILE_NOT_FOUND};
}

Result<Directory, OpenFailure> OpenFollowing(const std::string& folder) {
  // Every kind of sharing: a folder the user chose stays theirs to rename or remove meanwhile.
  HANDLE handle = win32::CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    return Directory(new DirectoryHandle{handle, WithoutTrailingSeparators(folder)});
  }
  const int error = static_cast<int>(::GetLastError());
  return OpenFailure{{{error}, false},
                     error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND};
}

Result<> MakeFolder(const std::string& folder) {
  if (!win32::CreateDirectoryA(folder.c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return NativeError{static_cast<int>(::GetLastError())};
  }
  return {};
}

Result<void, DirectoryError> CheckPrivate(DirectoryHandle* directory) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!win32::GetFileInformationByHandle(directory->handle, &information)) {
    return DirectoryError{{static_cast<int>(::GetLastError())}, false};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return DirectoryError{{ERROR_DIRECTORY}, true};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return DirectoryError{{ERROR_CANT_ACCESS_FILE}, true};
  }
  const Result<bool> owned = OwnedByThisUser(directory->handle);
  // A folder whose owner this user may not even read is refused like another user's.
  if (!owned.ok()) {
    return DirectoryError{owned.error(), owned.error().nativeError == ERROR_ACCESS_DENIED};
  }
  if (!*owned) return DirectoryError{{ERROR_ACCESS_DENIED}, true};
  return {};
}

Result<std::string> MakeFreshFolder(const std::string& parent, const std::string& prefix) {
  std::string path;
  const std::string base = WithoutTrailingSeparators(parent);
  const std::string start = base.empty() || IsSeparator(base.back()) ? base : base + '\\';
  // Names from the tick count and a counter; CreateDirectoryA refuses any that exists.
  static unsigned counter = 0;
  int error = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    path = start + prefix + std::to_string(::GetTickCount()) + "-" +
           std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    if (win32::CreateDirectoryA(path.c_str(), nullptr)) return path;
    error = static_cast<int>(::GetLastError());
    if (error != ERROR_ALREADY_EXISTS) return NativeError{error};
  }
  return NativeError{error};
}

Result<File, CreateFileError> CreateNewFile(DirectoryHandle* directory, const std::string& name) {
  // CreateFileA with CREATE_NEW rather than OpenFile(OF_CREATE): it fails on any existing name, a
  // link included, so nothing is followed or truncated, and it has no 128-character path limit,
  // which a long TMP path would exceed.
  HANDLE file =
      win32::CreateFileA(PathIn(directory, name).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    return CreateFileError{{static_cast<int>(error)},
                           error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS};
  }
  return AdoptFileHandle(file);
}

void Close(DirectoryHandle* directory) noexcept {
  win32::CloseHandle(directory->handle);
  delete directory;
}

bool Exists(DirectoryHandle* directory, const std::string& name) {
  return win32::GetFileAttributesA(PathIn(directory, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace directory_native

}  // namespace platform
