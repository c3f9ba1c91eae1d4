// camera_worker: another program on the same camera, using it through the plug-in as a host does.
// The card is the folder SIMCAM_CARD names, the temporary files go where TMP says, and the camera
// lock is the one CAMERA_TEST_PRIVATE_LOCK_NAME names when it is set.
//
//   camera_worker stop POINT
//     Opens an account, then fetches the first picture (its thumbnail for "thumbnail", its image
//     file otherwise) and stops for good at POINT, after printing "at POINT", for the test to kill
//     it there:
//       holding    the camera lock taken, no module call made for the operation yet
//       thumbnail  inside the thumbnail transfer
//       download   three pieces of the image written to its temporary file
//       released   the download complete, the lock just let go, the path not yet recorded
//   camera_worker load SEED OPERATIONS FIGURES
//     Runs that many operations drawn from SEED (list, thumbnail, download, delete, and new
//     pictures onto the card when few are left), checks every download against the card file's
//     bytes, writes its figures to the file FIGURES and prints "done".
//
// Exit 0 when it ran as asked, 1 on an unexpected result (named on standard error), 64 on bad
// arguments.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "faults/card_pictures.h"
#include "faults/fault_support.h"
#include "faults/private_lock.h"
#include "modules/simcam/simcam_control.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "plugin/camera_account_service.h"

namespace {

namespace posix = platform::posix;

int Usage() {
  std::fprintf(stderr,
               "usage: camera_worker stop holding|thumbnail|download|released\n"
               "       camera_worker load SEED OPERATIONS FIGURES\n");
  return 64;
}

std::string CardFolder() {
  const char* folder = std::getenv("SIMCAM_CARD");
  return folder != nullptr ? folder : "";
}

// --- stop
// ------------------------------------------------------------------------------------------

std::atomic<bool> armed{false};
std::atomic<int> writes{0};

// Says where it is and waits for the end: only async-signal-safe calls from here on.
[[noreturn]] void StopHere(const char* line) {
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, line, std::strlen(line));
  for (;;) pause();
}

int StopWhenLocked(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline) {
  const int result = platform::OriginalSystemCall<platform::SystemCall::kPthreadMutexClocklock>()(
      mutex, clock, deadline);
  if (result == 0 && armed) StopHere("at holding\n");
  return result;
}

ssize_t StopAfterThirdWrite(int fd, const void* data, size_t bytes) {
  const ssize_t result =
      platform::OriginalSystemCall<platform::SystemCall::kWrite>()(fd, data, bytes);
  if (armed && ++writes == 3) StopHere("at download\n");
  return result;
}

int StopWhenReleased(pthread_mutex_t* mutex) {
  const int result =
      platform::OriginalSystemCall<platform::SystemCall::kPthreadMutexUnlock>()(mutex);
  if (armed) StopHere("at released\n");
  return result;
}

// The module's entry as the plug-in sees it: the real one, watched for the thumbnail transfer.
Word EntryStoppingInThumbnail(uint32_t command, Word object, Word data) {
  static bool sending = false;
  static int idles = 0;
  if (command == camera::kCommandSendThumbnail) sending = true;
  if (sending && command == camera::kCommandIdle && ++idles == 3) StopHere("at thumbnail\n");
  return MaidEntry(command, object, data);
}

void* FindWatchedEntry(void* library, const char* name) {
  if (std::strcmp(name, camera::kModuleEntryName) == 0)
    return reinterpret_cast<void*>(&EntryStoppingInThumbnail);
  return platform::OriginalSystemCall<platform::SystemCall::kDlsym>()(library, name);
}

int Stop(const std::string& point) {
  if (point == "thumbnail") {
    // Pieces small enough that the transfer takes many idle calls.
    SimcamSetPieceSize(1024);
    platform::ReplaceSystemCall<platform::SystemCall::kDlsym>(&FindWatchedEntry);
  }
  plugin::CameraAccountService service(0, 0);
  std::unique_ptr<Account> account(service.CreateAccount(0));
  if (!account || account->GetItemCount() == 0) {
    std::fprintf(stderr, "camera_worker: no pictures on the card\n");
    return 1;
  }
  AccountItem* picture = account->GetItemAt(0);
  if (point == "thumbnail") {
    picture->GetThumbnail(0, nullptr, 0, 0);
  } else {
    if (point == "holding") {
      platform::ReplaceSystemCall<platform::SystemCall::kPthreadMutexClocklock>(&StopWhenLocked);
    } else if (point == "download") {
      platform::ReplaceSystemCall<platform::SystemCall::kWrite>(&StopAfterThirdWrite);
    } else if (point == "released") {
      platform::ReplaceSystemCall<platform::SystemCall::kPthreadMutexUnlock>(&StopWhenReleased);
    } else {
      return Usage();
    }
    armed = true;
    char path[512];
    picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0);
  }
  std::fprintf(stderr, "camera_worker: the operation ended before %s\n", point.c_str());
  return 1;
}

// --- load
// ------------------------------------------------------------------------------------------

struct Figures {
  int lists = 0;
  int thumbnails = 0;
  int downloads = 0;
  int identical = 0;
  int deletions = 0;
  int added = 0;
  // Failed because another process had deleted the picture meanwhile.
  int expectedFailures = 0;
  int unexpected = 0;
};

bool OnCard(const std::string& name) {
  struct stat status;
  return stat((CardFolder() + "/" + name).c_str(), &status) == 0;
}

std::string NameOf(AccountItem& picture) {
  char name[256];
  picture.GetName(name, sizeof name);
  return name;
}

// A failure is expected only when the picture is gone from the card: names are never reused, so a
// picture still there was there all along.
void Failure(Figures& figures, const char* operation, const std::string& name) {
  if (OnCard(name)) {
    ++figures.unexpected;
    std::fprintf(stderr, "camera_worker: %s of %s failed with the picture on the card\n", operation,
                 name.c_str());
  } else {
    ++figures.expectedFailures;
  }
}

constexpr int kRefillBelow = 4;
constexpr int kRefillCount = 3;

int Load(int seed, int operations, const std::string& figuresPath) {
  plugin::CameraAccountService service(0, 0);
  std::unique_ptr<Account> account(service.CreateAccount(0));
  if (!account) return 1;
  std::mt19937 random(static_cast<uint32_t>(seed));
  Figures figures;
  int refills = 0;
  for (int done = 0; done < operations; ++done) {
    if (account->GetItemCount() < kRefillBelow) {
      for (int i = 0; i < kRefillCount; ++i) {
        faults::PutCardPicture(
            CardFolder(), "W" + std::to_string(seed) + "_" + std::to_string(refills++) + ".JPG");
        ++figures.added;
      }
      if (account->Refresh() != 0) ++figures.unexpected;
    }
    const int count = account->GetItemCount();
    const int index = count > 0 ? static_cast<int>(random() % static_cast<unsigned>(count)) : 0;
    AccountItem* picture = count > 0 ? account->GetItemAt(index) : nullptr;
    const unsigned kind = random() % 10;
    if (kind < 2 || picture == nullptr) {
      ++figures.lists;
      if (account->Refresh() != 0) {
        ++figures.unexpected;
        std::fprintf(stderr, "camera_worker: Refresh failed\n");
      }
    } else if (kind < 5) {
      ++figures.thumbnails;
      if (picture->GetThumbnail(0, nullptr, 0, 0) == nullptr)
        Failure(figures, "thumbnail", NameOf(*picture));
    } else if (kind < 8) {
      ++figures.downloads;
      char path[512];
      const std::string name = NameOf(*picture);
      if (picture->GetImageFile(path, sizeof path, 1, nullptr, 0, 0) != 0) {
        Failure(figures, "download", name);
      } else if (faults::ReadWholeFile(path) == faults::CardPictureBytes(name)) {
        ++figures.identical;
      } else {
        ++figures.unexpected;
        std::fprintf(stderr, "camera_worker: %s differs from %s\n", path, name.c_str());
      }
    } else {
      ++figures.deletions;
      const std::string name = NameOf(*picture);
      account->DeleteItemAt(index);
      if (OnCard(name)) {
        ++figures.unexpected;
        std::fprintf(stderr, "camera_worker: %s still on the card after its deletion\n",
                     name.c_str());
      }
    }
  }
  FILE* out = std::fopen(figuresPath.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%d %d %d %d %d %d %d %d %llu\n", figures.lists, figures.thumbnails,
               figures.downloads, figures.identical, figures.deletions, figures.added,
               figures.expectedFailures, figures.unexpected,
               static_cast<unsigned long long>(SimcamOverlaps()));
  std::fclose(out);
  std::printf("done\n");
  std::fflush(stdout);
  return figures.unexpected == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(faults::kLockNameVariable) != nullptr) faults::UsePrivateLock();
  if (argc == 3 && std::strcmp(argv[1], "stop") == 0) return Stop(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "load") == 0) {
    return Load(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  }
  return Usage();
}
