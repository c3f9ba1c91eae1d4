/*
 * Reads a card folder through descriptors instead of full paths. OpenFolder walks from the root
 * one part at a time, each opened relative to the folder before it, and the public functions then
 * list, stamp, open or unlink relative to the descriptor it returns. A failed step travels on as
 * an empty Descriptor, which callers turn into null or false. An opened picture becomes a
 * FileStream, which supplies the raw reads for CardFileStream::Next.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "modules/simcam/card_file_stream.h"
#include "modules/simcam/card_files.h"

namespace simcam {

namespace {

// Owns one file descriptor and closes it on destruction; -1 means empty. It can be moved but not
// copied, so that no descriptor is closed twice.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

private:
  int fd_;
};

// O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor out
// of programs this process starts.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Repeats an open that a signal interrupted; any other failure returns -1, which makes an empty
// Descriptor.
int OpenAt(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder at `relative`, each part opened without following a link.
Descriptor OpenFolder(const std::string& root, const std::string& relative) {
  Descriptor folder(OpenAt(AT_FDCWD, root.c_str(), kFolderFlags));
  size_t start = 0;
  // For "DCIM/100SIMCM" the parts are 0 to 4 and 5 to 13, then start is 14 and the loop ends. It
  // also ends at the first part that fails to open.
  while (folder && start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    // Doubled or trailing slashes give empty parts, which are skipped. The next folder is opened
    // while the current one is still held; the move assignment then closes the old one.
    if (!part.empty())
      folder = Descriptor(OpenAt(folder.get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
    start = end + 1;
  }
  return folder;
}

// The folder holding `relative`, and the file's own name in it.
Descriptor OpenParent(const std::string& root, const std::string& relative, std::string& name) {
  // "DCIM/100SIMCM/a.jpg" gives the folder "DCIM/100SIMCM" and the name "a.jpg"; without a slash
  // the parent is the card folder itself.
  const size_t slash = relative.rfind('/');
  name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  return OpenFolder(root, slash == std::string::npos ? std::string() : relative.substr(0, slash));
}

class FileStream : public CardFileStream {
public:
  // The size is the one taken at opening, so bytes appended to the file later are not handed out.
  FileStream(Descriptor file, uint64_t size) : CardFileStream(size), file_(std::move(file)) {}

protected:
  size_t ReadSome(unsigned char* to, size_t bytes) override {
    for (;;) {
      const ssize_t got = ::read(file_.get(), to, bytes);
      // An interrupted read must be retried: returning 0 would make Next throw as if the file had
      // ended.
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? 0 : static_cast<size_t>(got);
    }
  }

private:
  Descriptor file_;
};

}  // namespace

std::optional<FolderContents> ReadCardFolder(const std::string& root, const std::string& relative) {
  Descriptor folder = OpenFolder(root, relative);
  if (!folder) return std::nullopt;
  // Kept for fstatat below, since release() empties the Descriptor; the number stays valid as long
  // as the stream is open. If fdopendir fails, the Descriptor still closes it.
  const int at = folder.get();
  DIR* stream = ::fdopendir(at);
  if (stream == nullptr) return std::nullopt;
  folder.release();  // the stream owns it now
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> owned(stream);
  FolderContents contents;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // An entry whose status cannot be read, such as one removed since readdir returned it, is
    // skipped without failing the listing.
    struct stat status;
    // What the entry is itself, never what a link there points to.
    if (::fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      contents.files.push_back(name);
    } else if (S_ISDIR(status.st_mode)) {
      contents.folders.push_back(name);
    }
  }
  return contents;
}

std::optional<FolderStamp> StampCardFolder(const std::string& root, const std::string& relative) {
  Descriptor folder = OpenFolder(root, relative);
  struct stat status;
  if (!folder || ::fstat(folder.get(), &status) != 0) return std::nullopt;
  FolderStamp stamp;
  // Seconds and nanoseconds are joined into one count of nanoseconds: 2 s and 5 ns give
  // 2000000005.
  stamp.values[0] =
      static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp.values[1] =
      static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
  // Inode and device tell apart two folders that exist side by side, even when their times match.
  stamp.values[2] = static_cast<int64_t>(status.st_ino);
  stamp.values[3] = static_cast<int64_t>(status.st_dev);
  stamp.values[4] = static_cast<int64_t>(status.st_size);
  return stamp;
}

std::unique_ptr<ByteStream> OpenCardFile(const std::string& root, const std::string& relative) {
  std::string name;
  Descriptor parent = OpenParent(root, relative, name);
  if (!parent) return nullptr;
  // O_NONBLOCK: a FIFO put where a picture was must not hang the camera in open().
  Descriptor file(
      OpenAt(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Type and size are asked of the open descriptor, not of the name, so they describe the very
  // file that will be read.
  struct stat status;
  // O_NONBLOCK stays: reads of a regular file never block whatever the flag says.
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  return std::make_unique<FileStream>(std::move(file), static_cast<uint64_t>(status.st_size));
}

bool RemoveCardFile(const std::string& root, const std::string& relative) {
  std::string name;
  Descriptor parent = OpenParent(root, relative, name);
  if (!parent) return false;
  // With flags 0 unlinkat refuses a folder; every failure, not just a missing file, gives false.
  return ::unlinkat(parent.get(), name.c_str(), 0) == 0;
}

}  // namespace simcam
