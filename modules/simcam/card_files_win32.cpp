/*
 * Reads a card folder through full Windows paths built by Join. The folder parts of a relative
 * path are checked by their attributes before the path is used, and reparse points among them are
 * refused. The card folder itself is exempt from that check. An opened picture is examined once
 * more through its handle and then becomes a FileStream, which supplies the raw reads for
 * CardFileStream::Next.
 */
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "modules/simcam/card_file_stream.h"
#include "modules/simcam/card_files.h"

namespace simcam {

namespace {

// CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not null, so unique_ptr still
// calls the closer and the value has to be filtered here.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Root "cards" and relative "DCIM/a.jpg" give "cards\DCIM\a.jpg". An empty relative path returns
// root unchanged, and a separator already at its end is not doubled.
std::string Join(const std::string& root, const std::string& relative) {
  std::string path = root;
  if (!relative.empty()) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    for (char c : relative) path += c == '/' ? '\\' : c;
  }
  return path;
}

// Each part below the card folder must be a real folder: a junction or link there leads off the
// card.
bool PartsAreRealFolders(const std::string& root, const std::string& relative) {
  size_t end = 0;
  // Only what stands before a slash is checked: "DCIM/100SIMCM/a.jpg" tests "DCIM" and
  // "DCIM/100SIMCM", not the file. A path without a slash passes.
  while ((end = relative.find('/', end)) != std::string::npos) {
    const DWORD attributes = GetFileAttributesA(Join(root, relative.substr(0, end)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return false;
    }
    // Steps past this slash, or find would return it again without end.
    ++end;
  }
  return true;
}

bool IsRealFolder(const std::string& root, const std::string& relative) {
  // The added slash turns the last part into a checked folder too, so a link there is refused.
  if (!PartsAreRealFolders(root, relative + "/")) return false;
  const DWORD attributes = GetFileAttributesA(Join(root, relative).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class FileStream : public CardFileStream {
public:
  FileStream(Handle file, uint64_t size) : CardFileStream(size), file_(std::move(file)) {}

protected:
  size_t ReadSome(unsigned char* to, size_t bytes) override {
    // ReadFile takes a DWORD count; a shorter read is fine, the caller asks again.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes, MAXDWORD));
    DWORD got = 0;
    // A failed read looks like the end of the file; Next throws on either.
    if (!ReadFile(file_.get(), to, chunk, &got, nullptr)) return 0;
    return got;
  }

private:
  Handle file_;
};

}  // namespace

std::optional<FolderContents> ReadCardFolder(const std::string& root, const std::string& relative) {
  if (!relative.empty() && !IsRealFolder(root, relative)) return std::nullopt;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((Join(root, relative) + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Nothing matching the pattern means an empty folder, as with the root of an empty drive,
    // which has no "." entry. Other errors mean that the folder could not be read.
    return GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional<FolderContents>(FolderContents{})
                                                  : std::nullopt;
  }
  FolderContents contents;
  do {
    const std::string name = found.cFileName;
    // Reparse points go before the directory test, because a junction carries the directory
    // attribute as well.
    if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      continue;
    }
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      contents.folders.push_back(name);
    } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0) {
      contents.files.push_back(name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return contents;
}

std::optional<FolderStamp> StampCardFolder(const std::string& root, const std::string& relative) {
  if (!relative.empty() && !IsRealFolder(root, relative)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(Join(root, relative).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  FolderStamp stamp;
  // The two 32-bit halves form one number: high 1 and low 5 give 4294967301. The cast comes first,
  // as a DWORD cannot be shifted by 32. Values 2 to 4 stay zero here, so only the two times are
  // compared.
  stamp.values[0] = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
  stamp.values[1] = (static_cast<int64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
                    data.ftCreationTime.dwLowDateTime;
  return stamp;
}

std::unique_ptr<ByteStream> OpenCardFile(const std::string& root, const std::string& relative) {
  // This covers the folders; the file itself is judged after opening. Sharing delete access lets
  // RemoveCardFile work on a picture while a stream still has it open.
  if (!PartsAreRealFolders(root, relative)) return nullptr;
  // The reparse point itself is opened, never what it points to, and is then refused.
  Handle file(CreateFileA(Join(root, relative).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  // FILE_TYPE_DISK rules out pipes and character devices such as the console.
  if (file.get() == INVALID_HANDLE_VALUE || GetFileType(file.get()) != FILE_TYPE_DISK) {
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return nullptr;
  }
  const uint64_t size =
      (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return std::make_unique<FileStream>(std::move(file), size);
}

bool RemoveCardFile(const std::string& root, const std::string& relative) {
  if (!PartsAreRealFolders(root, relative)) return false;
  // DeleteFileA does not remove folders, and on a symbolic link it removes the link, not its
  // target.
  return DeleteFileA(Join(root, relative).c_str()) != 0;
}

}  // namespace simcam
