// Every host operation that reaches the camera, failed at each of its calls in turn: first at each
// call into the camera module, then at each raw OS call of the platform layer, once ("transient")
// and from that call on ("persistent"). Every case must end in the operation's own failure result
// (or, for an OS call whose failure does not matter, a true success), with no exception, the camera
// lock free, no descriptor, global block or module item left, no file in the image folder that a
// picture does not hold, and, after a transient fault, the same operation working when called
// again. The checks are written once, in RunCase; the operations are a table.
#include <errno.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "faults/fault_support.h"
#include "faults/private_lock.h"
#include "platform/system_calls.h"
#include "platform/system_calls_posix.h"
#include "support/child_process.h"
#include "support/simulated_camera.h"

namespace {

namespace posix = platform::posix;
using testing_support::SimulatedPicture;

constexpr int32_t kIds[] = {11, -22, 33};
// The picture the per-picture operations act on.
constexpr int kTarget = 1;
// Three pieces of the module's default size.
constexpr size_t kImageBytes = 10000;

// --- The platform's raw calls, counted and failed on demand
// ---------------------------------------

// Shared with the replacements below. One thread runs the cases; other threads (the lock probe)
// only pass through while nothing is armed.
struct PlatformFaultState {
  std::atomic<bool> active{false};
  std::atomic<uint64_t> calls{0};
  uint64_t failAt = 0;  // 0: count only
  bool persistent = false;
  std::mutex lock;
  std::string firstFailed;
  // Files whose deletion a fault refused: left behind by the fault itself.
  std::set<std::string> refusedUnlinks;
  // Global blocks allocated and not yet freed.
  std::atomic<long> outstandingBlocks{0};
};
PlatformFaultState platformFaults;

bool Fails(const char* name) {
  if (!platformFaults.active.load()) return false;
  const uint64_t call = ++platformFaults.calls;
  const uint64_t at = platformFaults.failAt;
  const bool fail = at != 0 && (call == at || (platformFaults.persistent && call > at));
  if (fail) {
    std::lock_guard<std::mutex> guard(platformFaults.lock);
    if (platformFaults.firstFailed.empty()) platformFaults.firstFailed = name;
  }
  return fail;
}

// How a call fails when a fault hits it. One line a call, for every call of the platform's list;
// the wrappers that count and fail them are made from that same list below.
enum class FaultKind {
  // Not wrapped: free of faults that matter (see the list).
  kNone,
  // Wrapped to be counted and passed through, never failed.
  kNever,
  // Fails instead of the call: returns the failure value with errno set.
  kBefore,
  // The call happens (what it frees is freed), then it reports the failure.
  kAfter,
  // Fails instead of the call, reporting the error as its result (the pthread calls).
  kResult,
};

struct CallFault {
  FaultKind kind = FaultKind::kNone;
  int error = 0;
  // The result a failure returns: -1, or for a pointer null (0) or MAP_FAILED (-1).
  long value = -1;
};

// Left alone: geteuid, getpid and dlerror, which cannot fail; getenv, where an unset variable is
// a setting and not a fault; pthread_mutexattr_destroy, which has nothing to give back;
// pthread_mutex_unlock and flock's unlock, whose refusal would leave the lock held with nothing
// any caller could do; pthread_mutex_consistent, reached only after an owner died (the
// dying-holder test's ground); mkdtemp and the directory walk (fdopendir, readdir, closedir),
// which only the removal of dead process folders uses, and the multi-process tests cover.
constexpr CallFault FaultOf(posix::CallIndex call) {
  using C = posix::CallIndex;
  using K = FaultKind;
  switch (call) {
    case C::kOpen:
      return {K::kBefore, EMFILE};
    case C::kOpenAt:
      return {K::kBefore, EMFILE};
    case C::kMkdir:
      return {K::kBefore, ENOSPC};
    case C::kMkdirAt:
      return {K::kBefore, ENOSPC};
    case C::kFstat:
      return {K::kBefore, EIO};
    case C::kFstatAt:
      return {K::kBefore, EIO};
    case C::kLstat:
      return {K::kBefore, EIO};
    // A disk that filled up stays full; an I/O error may pass (see FailureError).
    case C::kWrite:
      return {K::kBefore, EIO};
    // The descriptor is gone even when close reports an error.
    case C::kClose:
      return {K::kAfter, EIO};
    case C::kUnlink:
      return {K::kBefore, EBUSY};
    case C::kFchmod:
      return {K::kBefore, EPERM};
    case C::kDlopen:
      return {K::kBefore, 0, 0};
    case C::kDlsym:
      return {K::kBefore, 0, 0};
    case C::kDlclose:
      return {K::kAfter, 0, 1};
    case C::kUnlinkAt:
      return {K::kBefore, EACCES};
    case C::kGetpwuidR:
      return {K::kResult, EIO};
    case C::kFtruncate:
      return {K::kBefore, ENOSPC};
    case C::kMmap:
      return {K::kBefore, ENOMEM, -1};
    case C::kMunmap:
      return {K::kAfter, EINVAL};
    case C::kFlock:
      return {K::kBefore, ENOLCK};
    case C::kClockGettime:
      return {K::kBefore, EINVAL};
    case C::kMalloc:
      return {K::kBefore, ENOMEM, 0};
    case C::kFree:
      return {K::kNever};
    case C::kPthreadMutexattrInit:
      return {K::kResult, ENOMEM};
    case C::kPthreadMutexattrSettype:
      return {K::kResult, EINVAL};
    case C::kPthreadMutexattrSetpshared:
      return {K::kResult, EINVAL};
    case C::kPthreadMutexattrSetrobust:
      return {K::kResult, EINVAL};
    case C::kPthreadMutexInit:
      return {K::kResult, EAGAIN};
    case C::kPthreadMutexClocklock:
      return {K::kResult, EAGAIN};
    default:
      return {};
  }
}

int FailureError(posix::CallIndex call) {
  if (call == posix::CallIndex::kWrite && platformFaults.persistent) return ENOSPC;
  return FaultOf(call).error;
}

// What a wrapped call does when no fault hits it: the original, but for the calls the private
// camera lock redirects and the blocks the cases count.
template <posix::CallIndex call, typename Function>
struct Pass;
template <posix::CallIndex call, typename Result, typename... Arguments>
struct Pass<call, Result(Arguments...)> {
  static Result Call(Arguments... arguments) {
    return platform::OriginalSystemCall<call>()(arguments...);
  }
};
template <>
struct Pass<posix::CallIndex::kOpenAt, posix::OpenAtFunction> {
  static constexpr auto Call = &faults::RedirectedOpenAt;
};
template <>
struct Pass<posix::CallIndex::kFstatAt, posix::FstatAtFunction> {
  static constexpr auto Call = &faults::RedirectedFstatAt;
};
template <>
struct Pass<posix::CallIndex::kUnlinkAt, posix::UnlinkAtFunction> {
  static constexpr auto Call = &faults::RedirectedUnlinkAt;
};
template <>
struct Pass<posix::CallIndex::kMalloc, posix::MallocFunction> {
  static void* Call(size_t bytes) {
    void* block = platform::OriginalSystemCall<platform::SystemCall::kMalloc>()(bytes);
    if (block != nullptr) ++platformFaults.outstandingBlocks;
    return block;
  }
};
template <>
struct Pass<posix::CallIndex::kFree, posix::FreeFunction> {
  static void Call(void* block) {
    if (block != nullptr) --platformFaults.outstandingBlocks;
    platform::OriginalSystemCall<platform::SystemCall::kFree>()(block);
  }
};

// Whether a call may be failed at all with these arguments: only taking a flock can fail.
template <posix::CallIndex call, typename... Arguments>
bool MayFail(Arguments...) {
  return FaultOf(call).kind != FaultKind::kNever;
}
template <>
bool MayFail<posix::CallIndex::kFlock, int, int>(int, int operation) {
  return (operation & LOCK_UN) == 0;
}

// What a failure leaves besides its result.
template <posix::CallIndex call, typename... Arguments>
void OnFailure(Arguments...) {}
template <>
void OnFailure<posix::CallIndex::kUnlink, const char*>(const char* path) {
  std::lock_guard<std::mutex> guard(platformFaults.lock);
  platformFaults.refusedUnlinks.insert(path);
}
template <>
void OnFailure<posix::CallIndex::kGetpwuidR, uid_t, passwd*, char*, size_t, passwd**>(
    uid_t, passwd*, char*, size_t, passwd** found) {
  *found = nullptr;
}

template <typename Result>
Result FailureValue(long value) {
  if constexpr (std::is_pointer_v<Result>) {
    return value == 0 ? nullptr : reinterpret_cast<Result>(value);
  } else {
    return static_cast<Result>(value);
  }
}

// The replacement installed for a call: counts it and fails it as FaultOf says when its turn
// comes.
template <posix::CallIndex call, typename Function>
struct Faulty;
template <posix::CallIndex call, typename Result, typename... Arguments>
struct Faulty<call, Result(Arguments...)> {
  static Result Call(Arguments... arguments) {
    constexpr CallFault fault = FaultOf(call);
    const auto fails = [&] {
      return MayFail<call>(arguments...) &&
             Fails(platform::SystemCallName(static_cast<size_t>(call)));
    };
    if constexpr (std::is_void_v<Result>) {
      fails();
      Pass<call, Result(Arguments...)>::Call(arguments...);
    } else if constexpr (fault.kind == FaultKind::kAfter) {
      const Result passed = Pass<call, Result(Arguments...)>::Call(arguments...);
      if (!fails()) return passed;
      errno = FailureError(call);
      return FailureValue<Result>(fault.value);
    } else {
      if (!fails()) return Pass<call, Result(Arguments...)>::Call(arguments...);
      OnFailure<call>(arguments...);
      if constexpr (fault.kind == FaultKind::kResult) return FailureError(call);
      if (fault.error != 0) errno = FailureError(call);
      return FailureValue<Result>(fault.value);
    }
  }
};

void InstallPlatformReplacements() {
#define CAMERA_INSTALL_FAULTY(function, name, original, result, parameters, arguments) \
  if constexpr (FaultOf(posix::CallIndex::k##function).kind != FaultKind::kNone) {     \
    platform::ReplaceSystemCall<posix::CallIndex::k##function>(                        \
        &Faulty<posix::CallIndex::k##function, posix::function##Function>::Call);      \
  }
  CAMERA_SYSTEM_CALLS(CAMERA_INSTALL_FAULTY)
#undef CAMERA_INSTALL_FAULTY
}

// --- Where the faults come from
// -------------------------------------------------------------------

class Injector {
public:
  virtual ~Injector() = default;
  // Counts the calls that can be failed, from now on.
  virtual void Count() = 0;
  // Fails the nth call from now, and with persistent every later one too.
  virtual void Arm(uint64_t n, bool persistent) = 0;
  virtual void Disarm() = 0;
  virtual uint64_t Counted() = 0;
  // The call that failed first, for the report.
  virtual std::string Failed() = 0;
  // Whether every fault must fail the operation: a module error always means the camera did not
  // do what was asked, but some OS calls may fail without harm (a probe for a name, say).
  virtual bool FaultMustFail() const = 0;
};

class ModuleInjector : public Injector {
public:
  void Count() override { start_ = SimcamEntryCalls(); }
  void Arm(uint64_t n, bool persistent) override {
    Count();
    failAt_ = n;
    SimcamFailAtCall(n, persistent ? 1 : 0);
  }
  void Disarm() override {
    SimcamClearFaults();
    end_ = SimcamEntryCalls();
  }
  uint64_t Counted() override { return end_ - start_; }
  std::string Failed() override { return "module call " + std::to_string(failAt_); }
  bool FaultMustFail() const override { return true; }

private:
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  uint64_t failAt_ = 0;
};

class PlatformInjector : public Injector {
public:
  void Count() override { Arm(0, false); }
  void Arm(uint64_t n, bool persistent) override {
    platformFaults.calls = 0;
    platformFaults.failAt = n;
    platformFaults.persistent = persistent;
    platformFaults.firstFailed.clear();
    platformFaults.active = true;
  }
  void Disarm() override { platformFaults.active = false; }
  uint64_t Counted() override { return platformFaults.calls.load(); }
  std::string Failed() override {
    return platformFaults.firstFailed.empty() ? "no call" : platformFaults.firstFailed;
  }
  bool FaultMustFail() const override { return false; }
};

// --- The operations
// -------------------------------------------------------------------------------

struct Scene {
  std::vector<SimulatedPicture> pictures;  // what the card holds, in card order
  std::vector<std::vector<unsigned char>> thumbnails;
  std::string imageFolder;
  std::unique_ptr<plugin::CameraAccountService> service;
  std::unique_ptr<Account> account;
  // The files the pictures hold.
  std::set<std::string> held;
};

enum class Outcome { kFailed, kSucceeded };

struct Verdict {
  Outcome outcome = Outcome::kFailed;
  // Set when the result is neither a clean failure nor a true success.
  std::string wrong;
};

Verdict Failed() { return {Outcome::kFailed, ""}; }
Verdict Succeeded(std::string wrong = "") { return {Outcome::kSucceeded, std::move(wrong)}; }
Verdict Wrong(std::string why) { return {Outcome::kFailed, std::move(why)}; }

// Empty when the account lists exactly these pictures, each with its picture object.
std::string ListProblem(Account& account, const std::vector<SimulatedPicture>& pictures) {
  if (account.GetItemCount() != static_cast<int>(pictures.size())) {
    return "lists " + std::to_string(account.GetItemCount()) + " of " +
           std::to_string(pictures.size()) + " pictures";
  }
  for (size_t i = 0; i < pictures.size(); ++i) {
    char text[64];
    const int index = static_cast<int>(i);
    if (account.GetItemId(text, sizeof text, index) != 0 || std::to_string(pictures[i].id) != text)
      return "wrong ID at " + std::to_string(i);
    AccountItem* picture = account.GetItemAt(index);
    if (picture == nullptr) return "no picture at " + std::to_string(i);
    picture->GetName(text, sizeof text);
    if (pictures[i].name != text) return "wrong name at " + std::to_string(i);
  }
  return "";
}

AccountItem* Target(Scene& scene) {
  AccountItem* picture = scene.account->GetItemAt(kTarget);
  if (picture == nullptr) throw std::logic_error("the target picture is not listed");
  return picture;
}

void MakeService(Scene& scene) {
  scene.service = std::make_unique<plugin::CameraAccountService>(
      0, 0, testing_support::kTestLockTimeoutMilliseconds);
}

void MakeAccount(Scene& scene) {
  MakeService(scene);
  scene.account.reset(scene.service->CreateAccount(0));
  if (!scene.account || !ListProblem(*scene.account, scene.pictures).empty())
    throw std::logic_error("the account did not list the card");
}

void MakeAccountWithDownload(Scene& scene) {
  MakeAccount(scene);
  char path[512];
  if (Target(scene)->GetImageFile(path, sizeof path, 1, nullptr, 0, 0) != 0)
    throw std::logic_error("the first download failed");
  scene.held.insert(path);
}

void MakeAccountWithEverything(Scene& scene) {
  MakeAccountWithDownload(scene);
  if (Target(scene)->GetThumbnail(0, nullptr, 0, 0) == nullptr)
    throw std::logic_error("the first thumbnail failed");
}

Verdict RunCreate(Scene& scene) {
  scene.account.reset(scene.service->CreateAccount(0));
  // A service whose module did not open gives accounts without pictures.
  if (!scene.account || scene.account->GetItemCount() == 0) return Failed();
  return Succeeded(ListProblem(*scene.account, scene.pictures));
}

Verdict RetryCreate(Scene& scene) {
  // A connection is never opened again: once its module failed to open, a service stays without
  // a camera, and the host tries again with a new service.
  scene.account.reset();
  MakeService(scene);
  return RunCreate(scene);
}

Verdict RunRefresh(Scene& scene) {
  const int result = scene.account->Refresh();
  if (result == -1) {
    return scene.account->GetItemCount() == 0 ? Failed() : Wrong("-1 with pictures listed");
  }
  if (result != 0) return Wrong("Refresh gave " + std::to_string(result));
  return Succeeded(ListProblem(*scene.account, scene.pictures));
}

Verdict RunThumbnail(Scene& scene) {
  int word = -1;
  GlobalHandle bitmap = Target(scene)->GetThumbnail(0, &word, 0, 0);
  if (word != 0) return Wrong("the out word was not cleared");
  if (bitmap == nullptr) return Failed();
  return Succeeded(faults::BitmapHolds(bitmap, scene.thumbnails[kTarget]) ? "" : "wrong pixels");
}

Verdict RunImage(Scene& scene) {
  char path[512] = "";
  int word = -1;
  const int result = Target(scene)->GetImageFile(path, sizeof path, 1, &word, 0, 0);
  if (word != 0) return Wrong("the out word was not cleared");
  if (result == -1) return Failed();
  if (result != 0) return Wrong("GetImageFile gave " + std::to_string(result));
  // The picture holds this file now, in place of any it held before.
  scene.held = {path};
  if (std::string(path).rfind(scene.imageFolder + "/", 0) != 0)
    return Succeeded("path " + std::string(path));
  const bool same = faults::ReadWholeFile(path) == scene.pictures[kTarget].image;
  return Succeeded(same ? "" : "the file differs from the camera's bytes");
}

// After a deletion: the list and the card unchanged, or the target gone from both.
Verdict DeletionVerdict(Scene& scene) {
  const int32_t id = scene.pictures[kTarget].id;
  const bool onCard = SimcamHasPicture(id) != 0;
  const std::string unchanged = ListProblem(*scene.account, scene.pictures);
  if (unchanged.empty() && onCard) return Failed();
  std::vector<SimulatedPicture> rest = scene.pictures;
  rest.erase(rest.begin() + kTarget);
  const std::string removed = ListProblem(*scene.account, rest);
  if (removed.empty() && !onCard) {
    scene.pictures = std::move(rest);
    scene.held.clear();
    return Succeeded();
  }
  return Wrong(std::string("list and card disagree: card ") + (onCard ? "has" : "lost") +
               " the picture, list " + (unchanged.empty() ? "unchanged" : removed));
}

Verdict RunDeleteAt(Scene& scene) {
  scene.account->DeleteItemAt(kTarget);
  return DeletionVerdict(scene);
}

Verdict RunDeleteById(Scene& scene) {
  scene.account->DeleteItem(std::to_string(scene.pictures[kTarget].id).c_str());
  return DeletionVerdict(scene);
}

Verdict RunDeleteAll(Scene& scene) {
  scene.account->DeleteAllItems();
  const size_t onCard = SimcamPictureCount();
  if (ListProblem(*scene.account, scene.pictures).empty() && onCard == scene.pictures.size())
    return Failed();
  if (scene.account->GetItemCount() == 0 && onCard == 0) {
    scene.pictures.clear();
    scene.held.clear();
    return Succeeded();
  }
  return Wrong("list and card disagree after DeleteAllItems");
}

// Destruction reports nothing; what it must do is checked after every case.
Verdict RunDestroyServiceLast(Scene& scene) {
  scene.account.reset();
  scene.service.reset();
  scene.held.clear();
  return Succeeded();
}

Verdict RunDestroyAccountLast(Scene& scene) {
  scene.service.reset();
  scene.account.reset();
  scene.held.clear();
  return Succeeded();
}

struct Operation {
  const char* name;
  // Builds what the operation starts from, outside the faults.
  void (*prepare)(Scene&);
  Verdict (*run)(Scene&);
  // What the host calls after a failure; null where there is nothing to call again.
  Verdict (*retry)(Scene&);
  // Destruction has no result to check.
  bool reportsResult;
};

const Operation kOperations[] = {
    {"account creation", MakeService, RunCreate, RetryCreate, true},
    {"Refresh", MakeAccount, RunRefresh, RunRefresh, true},
    {"GetThumbnail", MakeAccount, RunThumbnail, RunThumbnail, true},
    {"GetImageFile", MakeAccount, RunImage, RunImage, true},
    {"GetImageFile with the file held", MakeAccountWithDownload, RunImage, RunImage, true},
    {"DeleteItemAt", MakeAccountWithDownload, RunDeleteAt, RunDeleteAt, true},
    {"DeleteItem", MakeAccountWithDownload, RunDeleteById, RunDeleteById, true},
    {"DeleteAllItems", MakeAccountWithDownload, RunDeleteAll, RunDeleteAll, true},
    {"destruction, service last", MakeAccountWithEverything, RunDestroyServiceLast, nullptr, false},
    {"destruction, account last", MakeAccountWithEverything, RunDestroyAccountLast, nullptr, false},
};

Verdict Guarded(Verdict (*step)(Scene&), Scene& scene) {
  try {
    return step(scene);
  } catch (const std::exception& error) {
    return Wrong(std::string("exception: ") + error.what());
  } catch (...) {
    return Wrong("exception");
  }
}

// Another process takes the camera lock at once and lets it go.
bool LockFreeForAnotherProcess() {
  testing_support::ChildProcess holder(testing_support::MutexHolderProgram(),
                                       {faults::CurrentPrivateLock().name, "hold", "0"});
  return holder.WaitForLine("locked", 5000) && holder.Wait() == 0;
}

struct Fault {
  uint64_t n;
  bool persistent;
};

class FaultLoopTest : public testing_support::SimulatedCameraTest {
protected:
  void SetUp() override {
    SimulatedCameraTest::SetUp();
    // Each case starts with no camera mutex at all, so that its creation is among the calls.
    faults::UsePrivateLock(false);
    InstallPlatformReplacements();
    // The module keeps its session lock file open from its first session on; one download first,
    // so that the descriptor counts see only what the plug-in opens.
    Scene scene = NewScene();
    MakeAccountWithDownload(scene);
  }
  void TearDown() override {
    platform::ResetSystemCalls();
    unlink(faults::CurrentPrivateLock().path.c_str());
    SimulatedCameraTest::TearDown();
  }

  Scene NewScene() {
    SimcamReset();
    Scene scene;
    scene.imageFolder = ImageFolder();
    // Each case starts without the image folder, so that making it is among the calls; what an
    // earlier case left behind was reported there.
    for (const std::string& path : faults::FilesIn(scene.imageFolder)) unlink(path.c_str());
    rmdir(scene.imageFolder.c_str());
    unlink(faults::CurrentPrivateLock().path.c_str());
    for (size_t i = 0; i < std::size(kIds); ++i) {
      const int32_t id = kIds[i];
      SimulatedPicture picture{id, "DSC_" + std::to_string(id) + ".JPG",
                               testing_support::ImageBytes(id, kImageBytes)};
      scene.thumbnails.push_back(faults::ThumbnailRgb(static_cast<uint32_t>(i)));
      SimcamAddPicture(id, picture.name.c_str(), scene.thumbnails.back().data(),
                       picture.image.data(), picture.image.size());
      scene.pictures.push_back(std::move(picture));
    }
    return scene;
  }

  // Every file in the image folder must be one a picture holds, or one whose deletion a fault
  // refused. (A picture may give up its file: one it can no longer check it deletes.)
  static void CheckFiles(const Scene& scene, const char* when, std::vector<std::string>& problems) {
    for (const std::string& path : faults::FilesIn(scene.imageFolder)) {
      if (scene.held.count(path) == 0 && platformFaults.refusedUnlinks.count(path) == 0)
        problems.push_back(std::string("stray file ") + when);
    }
  }

  // One case: the operation with the fault (none for the counting run). Returns what fell short.
  std::vector<std::string> RunCase(const Operation& operation, Injector& injector,
                                   const Fault* fault, bool processCheck, uint64_t* counted) {
    std::vector<std::string> problems;
    const int descriptors = faults::OpenDescriptors();
    const long blocks = platformFaults.outstandingBlocks.load();
    platformFaults.refusedUnlinks.clear();
    {
      Scene scene = NewScene();
      try {
        operation.prepare(scene);
      } catch (const std::exception& error) {
        problems.push_back(std::string("could not prepare: ") + error.what());
        return problems;
      }
      if (fault != nullptr) {
        injector.Arm(fault->n, fault->persistent);
      } else {
        injector.Count();
      }
      const Verdict verdict = Guarded(operation.run, scene);
      injector.Disarm();
      if (counted != nullptr) *counted = injector.Counted();

      if (!verdict.wrong.empty()) {
        problems.push_back(verdict.wrong);
      } else if (operation.reportsResult && fault == nullptr &&
                 verdict.outcome != Outcome::kSucceeded) {
        problems.push_back("failed without a fault");
      } else if (operation.reportsResult && fault != nullptr && injector.FaultMustFail() &&
                 verdict.outcome == Outcome::kSucceeded) {
        problems.push_back("success despite the fault");
      }
      if (!testing_support::CameraLockIsFree()) problems.push_back("camera lock still held");
      if (processCheck && !LockFreeForAnotherProcess())
        problems.push_back("another process cannot take the camera lock");
      CheckFiles(scene, "after the operation", problems);

      if (fault != nullptr && !fault->persistent && operation.retry != nullptr &&
          verdict.outcome == Outcome::kFailed && verdict.wrong.empty()) {
        const Verdict again = Guarded(operation.retry, scene);
        if (again.outcome != Outcome::kSucceeded || !again.wrong.empty())
          problems.push_back("called again, it still fails " + again.wrong);
        CheckFiles(scene, "after calling again", problems);
      }
      scene.account.reset();
      scene.service.reset();
    }
    // A module whose close raised keeps its objects: that is the module's own doing, so it is
    // closed here, on its behalf.
    if (SimcamIsOpen() && SimcamCloseCount() < SimcamCommandCount(camera::kCommandCloseModule)) {
      MaidEntry(camera::kCommandCloseModule, SimcamLastObject(camera::kCommandCloseModule), 0);
    }
    if (SimcamIsOpen()) problems.push_back("the module was left open");
    if (SimcamLiveItems() != 0) problems.push_back("module items left alive");
    std::set<std::string> left = faults::FilesIn(ImageFolder());
    for (const std::string& kept : platformFaults.refusedUnlinks) {
      left.erase(kept);
      unlink(kept.c_str());
    }
    if (!left.empty()) problems.push_back("files left after destruction");
    if (faults::OpenDescriptors() != descriptors) problems.push_back("descriptors leaked");
    if (platformFaults.outstandingBlocks.load() != blocks)
      problems.push_back("global blocks leaked");
    return problems;
  }

  // Every operation, failed at each of its calls in both modes; prints and checks the figures.
  void RunLoops(Injector& injector, const char* label) {
    int cases = 0;
    int fellShort = 0;
    for (const Operation& operation : kOperations) {
      uint64_t calls = 0;
      std::vector<std::string> clean = RunCase(operation, injector, nullptr, false, &calls);
      if (!clean.empty()) {
        ADD_FAILURE() << operation.name << " without a fault: " << testing::PrintToString(clean);
        continue;
      }
      std::printf("  %s: %llu %s calls\n", operation.name, static_cast<unsigned long long>(calls),
                  label);
      for (bool persistent : {false, true}) {
        for (uint64_t n = 1; n <= calls; ++n) {
          const Fault fault{n, persistent};
          std::vector<std::string> problems = RunCase(operation, injector, &fault, n == 1, nullptr);
          ++cases;
          if (problems.empty()) continue;
          ++fellShort;
          ADD_FAILURE() << operation.name << ", " << (persistent ? "persistent" : "transient")
                        << " fault at call " << n << " (" << injector.Failed()
                        << "): " << testing::PrintToString(problems);
        }
      }
    }
    std::printf("%s faults: %d cases, %d fell short\n", label, cases, fellShort);
    std::fflush(stdout);
    EXPECT_EQ(fellShort, 0);
  }
};

TEST_F(FaultLoopTest, ModuleErrorAtEveryCallOfEveryOperation) {
  ModuleInjector injector;
  RunLoops(injector, "module");
}

TEST_F(FaultLoopTest, PlatformFailureAtEveryCallOfEveryOperation) {
  PlatformInjector injector;
  RunLoops(injector, "platform");
}

}  // namespace
