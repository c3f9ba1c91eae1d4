// Placing files on POSIX systems: link, renameat2 without replacing, copy_file_range and sendfile,
// fsync and syncfs. Where FAT, exFAT and NTFS drives (through FUSE) lack a call, the next way is
// taken.
#include <cerrno>
#include <vector>

#include "platform/file_placement.h"
#include "platform/native_error.h"
#include "platform/owned_descriptor_posix.h"
#include "platform/system_calls_posix.h"

namespace platform {
namespace {

constexpr size_t kCopyChunkBytes = 8u << 20;
constexpr size_t kBufferBytes = 1u << 20;

std::string ErrorText(const std::string& what) { return what + ": " + NativeErrorMessage(errno); }

mode_t DefaultFileMode() {
  mode_t mask = posix::Umask(0);
  posix::Umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = posix::Write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CanTryAnotherWay(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
         error == EPERM;
}

// A kernel-side copy: copy_file_range (which may share blocks), else sendfile (which also crosses
// file systems), else through a buffer. Each moves the file offsets by what it copied, so the
// next way goes on from there.
SaveResult CopyContent(int from, int to, std::string& error) {
  enum class Way { kCopyFileRange, kSendFile, kBuffer } way = Way::kCopyFileRange;
  std::vector<uint8_t> buffer;
  for (;;) {
    ssize_t copied = 0;
    switch (way) {
      case Way::kCopyFileRange:
        copied = posix::CopyFileRange(from, nullptr, to, nullptr, kCopyChunkBytes, 0);
        break;
      case Way::kSendFile:
        copied = posix::Sendfile(to, from, nullptr, kCopyChunkBytes);
        break;
      case Way::kBuffer:
        buffer.resize(kBufferBytes);
        copied = posix::Read(from, buffer.data(), buffer.size());
        if (copied > 0 && !WriteAll(to, buffer.data(), static_cast<size_t>(copied))) {
          error = ErrorText("write");
          return SaveResult::kFailed;
        }
        break;
    }
    if (copied > 0) continue;
    if (copied == 0) return SaveResult::kSaved;
    if (errno == EINTR) continue;
    if (way != Way::kBuffer && CanTryAnotherWay(errno)) {
      way = way == Way::kCopyFileRange ? Way::kSendFile : Way::kBuffer;
      continue;
    }
    error = ErrorText("copy");
    return SaveResult::kFailed;
  }
}

SaveResult CopyIntoTemp(const std::string& source, const std::string& temp, std::string& error) {
  posix::OwnedDescriptor from(posix::Open(source.c_str(), O_RDONLY | O_CLOEXEC, 0));
  if (!from.valid()) {
    error = ErrorText("open " + source);
    return SaveResult::kFailed;
  }
  posix::OwnedDescriptor to(
      posix::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!to.valid()) {
    error = ErrorText("create " + temp);
    return SaveResult::kFailed;
  }
  SaveResult result = CopyContent(from.get(), to.get(), error);
  if (result != SaveResult::kSaved) return result;
  if (!to.Close()) {
    error = ErrorText("close " + temp);
    return SaveResult::kFailed;
  }
  return SaveResult::kSaved;
}

// Where neither renameat2 nor link works (FAT, exFAT and NTFS drives through FUSE): the final
// name is claimed with O_EXCL, which every file system has, and the staged file, whose data is
// already flushed, is renamed over that empty claim. A crash between the two leaves an empty file
// under the name, never a partial picture; a file system that will not rename over a file gets the
// bytes copied into the claim instead, which is removed again if the copy fails.
SaveResult ClaimAndFill(const std::string& temp, const std::string& final, std::string& error) {
  posix::OwnedDescriptor claim(posix::Open(
      final.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, DefaultFileMode()));
  if (!claim.valid()) {
    if (errno == EEXIST) return SaveResult::kNameTaken;
    error = ErrorText("create " + final);
    return SaveResult::kFailed;
  }
  // Only our own claim is renamed over: something that replaced it since is left alone.
  struct stat claimed {
  }, named{};
  const bool claimSeen = posix::Fstat(claim.get(), &claimed) == 0;
  const int claimError = errno;
  const bool nameSeen = posix::Lstat(final.c_str(), &named) == 0;
  if (!claimSeen || !nameSeen) {
    if (!claimSeen) errno = claimError;
    error = ErrorText("check " + final);
    // An empty file there is the claim or nothing worth keeping; removed, the name is free for
    // the next try instead of showing an empty picture.
    if (nameSeen && S_ISREG(named.st_mode) && named.st_size == 0) posix::Unlink(final.c_str());
    return SaveResult::kFailed;
  }
  if (claimed.st_ino != named.st_ino || claimed.st_dev != named.st_dev) {
    return SaveResult::kNameTaken;
  }
  if (posix::Rename(temp.c_str(), final.c_str()) == 0) return SaveResult::kSaved;
  posix::OwnedDescriptor from(posix::Open(temp.c_str(), O_RDONLY | O_CLOEXEC, 0));
  SaveResult result = SaveResult::kFailed;
  if (!from.valid()) {
    error = ErrorText("open " + temp);
  } else {
    result = CopyContent(from.get(), claim.get(), error);
  }
  if (result == SaveResult::kSaved && posix::Fsync(claim.get()) != 0) {
    error = ErrorText("flush " + final);
    result = SaveResult::kFailed;
  }
  if (result == SaveResult::kSaved && !claim.Close()) {
    error = ErrorText("close " + final);
    result = SaveResult::kFailed;
  }
  if (result == SaveResult::kSaved) {
    posix::Unlink(temp.c_str());
  } else {
    posix::Unlink(final.c_str());
  }
  return result;
}

// rename that never replaces: renameat2 where the file system has it, else link and unlink, else
// a claim of the name.
SaveResult RenameNoReplace(const std::string& temp, const std::string& final, std::string& error) {
  if (posix::Renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) == 0) {
    return SaveResult::kSaved;
  }
  if (errno == EEXIST) return SaveResult::kNameTaken;
  // FUSE file systems answer EINVAL to the flag.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    error = ErrorText("rename to " + final);
    return SaveResult::kFailed;
  }
  if (posix::Link(temp.c_str(), final.c_str()) == 0) {
    posix::Unlink(temp.c_str());
    return SaveResult::kSaved;
  }
  if (errno == EEXIST) return SaveResult::kNameTaken;
  // FAT and exFAT have no hard links: EPERM.
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) {
    error = ErrorText("link to " + final);
    return SaveResult::kFailed;
  }
  return ClaimAndFill(temp, final, error);
}

}  // namespace

SaveOutcome StageFile(const std::string& source, const std::string& staged) {
  SaveOutcome outcome;
  if (posix::Link(source.c_str(), staged.c_str()) == 0) {
    outcome.linked = true;
    outcome.result = SaveResult::kSaved;
    // The link shares the plug-in's private (owner-only) file mode; a saved picture gets the usual.
    posix::Chmod(staged.c_str(), DefaultFileMode());
    return outcome;
  }
  outcome.result = CopyIntoTemp(source, staged, outcome.error);
  if (outcome.result != SaveResult::kSaved) posix::Unlink(staged.c_str());
  return outcome;
}

SaveOutcome StageCopy(const std::string& source, const std::string& staged) {
  SaveOutcome outcome;
  outcome.result = CopyIntoTemp(source, staged, outcome.error);
  if (outcome.result != SaveResult::kSaved) posix::Unlink(staged.c_str());
  return outcome;
}

SaveResult CommitFile(const std::string& staged, const std::string& final, std::string& error) {
  return RenameNoReplace(staged, final, error);
}

bool FlushFiles(const std::string& folder, const std::vector<std::string>& files,
                std::string& error) {
  posix::OwnedDescriptor fd(posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (fd.valid() && posix::Syncfs(fd.get()) == 0) return true;
  for (const std::string& file : files) {
    posix::OwnedDescriptor each(posix::Open(file.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!each.valid() || posix::Fdatasync(each.get()) != 0) {
      error = ErrorText("flush " + file);
      return false;
    }
  }
  return true;
}

bool FlushFolderEntries(const std::string& folder, std::string& error) {
  posix::OwnedDescriptor fd(posix::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.valid() || posix::Fsync(fd.get()) != 0) {
    error = ErrorText("flush " + folder);
    return false;
  }
  return true;
}

bool WriteFileAtomically(const std::string& temp, const std::string& final,
                         std::span<const uint8_t> bytes, bool flushNow, std::string& error) {
  posix::OwnedDescriptor fd(
      posix::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    error = ErrorText("create " + temp);
    return false;
  }
  bool ok = WriteAll(fd.get(), bytes.data(), bytes.size());
  if (!ok) error = ErrorText("write " + temp);
  if (ok && flushNow && posix::Fsync(fd.get()) != 0) {
    ok = false;
    error = ErrorText("flush " + temp);
  }
  if (ok && !fd.Close()) {
    ok = false;
    error = ErrorText("close " + temp);
  }
  if (ok && posix::Rename(temp.c_str(), final.c_str()) != 0) {
    ok = false;
    error = ErrorText("rename to " + final);
  }
  if (!ok) posix::Unlink(temp.c_str());
  return ok;
}

}  // namespace platform
