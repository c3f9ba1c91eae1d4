/*
 * Acts as a simulated camera module: commands arrive at Entry, are counted, checked against armed
 * faults and dispatched under one recursive mutex. Opens go in order, module, source, then item,
 * because handles are checked against the objects now alive. Item commands only queue an
 * Operation; Idle later sends its bytes to the item's data callback, and FinishOperation makes the
 * completion callback. A session owned by one thread, with a lock against other processes, spans
 * an item open and its operations, so that overlapping commands can be counted. The control
 * functions at the end set the card, settings and faults those paths read.
 */
#include "modules/simcam/simulator.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "modules/simcam/simcam_control.h"

namespace simcam {

using namespace camera;

namespace {

// How deep the calling thread is inside MaidEntry; callbacks are allowed only above 0.
thread_local int entryDepth = 0;

// Raises the thread's depth for the length of one entry and lowers it again on return or error.
// NoteCallback reads the depth. A nested entry from a callback takes it from 1 to 2 and back, so
// the outer entry still counts as running.
struct EntryDepth {
  EntryDepth() { ++entryDepth; }
  ~EntryDepth() { --entryDepth; }
  EntryDepth(const EntryDepth&) = delete;
  EntryDepth& operator=(const EntryDepth&) = delete;
};

// Counts the camera commands running at once, before the module's own mutex serialises them.
class ConcurrentEntry {
public:
  // A null counter makes the object do nothing, which lets Entry build it for commands that are
  // not counted. fetch_add returns the value before the addition: the first command gets 0 and
  // does not overlap, one that arrives while it runs gets 1 and does.
  explicit ConcurrentEntry(std::atomic<uint32_t>* running) : running_(running) {
    if (running_ != nullptr) overlapped_ = running_->fetch_add(1) > 0;
  }
  ~ConcurrentEntry() {
    if (running_ != nullptr) running_->fetch_sub(1);
  }
  ConcurrentEntry(const ConcurrentEntry&) = delete;
  ConcurrentEntry& operator=(const ConcurrentEntry&) = delete;
  bool overlapped() const { return overlapped_; }

private:
  std::atomic<uint32_t>* running_;
  bool overlapped_ = false;
};

// Runs the action when the scope ends, by return or by exception. The action must not throw: it
// runs in a destructor, where an escaping exception ends the process.
template <typename Action>
class ScopeExit {
public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() { action_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

private:
  Action action_;
};

// The commands a camera session is made of, which a caller sends only under its camera lock. The
// open, close and source open are left out: a connection sends them without that lock.
bool IsCameraCommand(uint32_t command) {
  switch (command) {
    case kCommandIdle:
    case kCommandOpenItem:
    case kCommandDeleteAll:
    case kCommandApplyCapability:
    case kCommandSendThumbnail:
    case kCommandSendImageFile:
    case kCommandDeleteItem:
      return true;
    default:
      return false;
  }
}

// The commands whose object word is an item handle and which StartOperation queues. Entry takes
// its snapshot of the item for these.
bool IsItemOperation(uint32_t command) {
  return command == kCommandApplyCapability || command == kCommandSendThumbnail ||
         command == kCommandSendImageFile || command == kCommandDeleteItem;
}

// Copies the bytes, so the caller's address need not be aligned. It must not be 0; both callers
// check that first.
int32_t ReadInt32(Word address) {
  int32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

// Arrays handed out get one zero element more than they list, so that they are never empty and
// a caller that reads the first element of an empty list reads a zero.
template <typename T>
std::vector<T> Padded(const std::vector<T>& values) {
  std::vector<T> padded(values);
  padded.push_back(T{});
  return padded;
}

}  // namespace

Simulator::Settings Simulator::DefaultSettings() {
  Settings settings;
  // Hosts' tests that need many pieces ask for small ones, also for their child processes.
  if (const char* piece = std::getenv("SIMCAM_PIECE_SIZE"); piece != nullptr && *piece != '\0') {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(piece, &end, 10);
    // The whole text must be a number above 0: "4096" is taken, while "64k" and "0" leave the
    // default piece size in place.
    if (end != piece && *end == '\0' && bytes > 0) settings.pieceSize = static_cast<size_t>(bytes);
  }
  return settings;
}

Simulator& Simulator::Instance() {
  // Never destroyed: a host may still close the module from its own static destructors.
  static Simulator* const instance = new Simulator();
  return *instance;
}

Word Simulator::Entry(uint32_t command, Word object, Word data) {
  EntryDepth depth;
  const bool camera = IsCameraCommand(command);
  ConcurrentEntry concurrent(camera ? &cameraEntries_ : nullptr);
  EntryState entry{command};
  // Counted before waiting for the mutex, so that the entry already inside can see it.
  if (concurrent.overlapped()) CountOverlap(entry);
  std::lock_guard lock(mutex_);
  // Recorded ahead of the fault check, so a command that is made to fail still shows in the
  // counts, and CheckFaults sees this call's own number.
  RecordCommand(command, object, data);
  if (!camera) {
    CheckFaults(command);
    return Dispatch(command, object, data, entry);
  }

  BeginCameraEntry(entry);
  // Declared after the mutex guard, so it runs while the mutex is still held. On an error it runs
  // after the handler below, which may have ended the session, and so releases the session lock as
  // well.
  ScopeExit end([this] { EndCameraEntry(); });
  try {
    if (IsItemOperation(command)) {
      // The snapshot is taken before the fault check and before any callback, so tests see the
      // object exactly as the caller had filled it in, even for a call that fails. An unknown
      // handle leaves the last snapshot alone; StartOperation then raises the error.
      auto found = items_.find(reinterpret_cast<const ModuleObject*>(object));
      if (found != items_.end()) lastItemState_ = found->second->object;
    }
    CheckFaults(command);
    return Dispatch(command, object, data, entry);
  } catch (...) {
    // The caller gives up on the operation this error ended: a later idle must not call into it.
    if (!settings_.keepsWorkAfterError) AbandonSession();
    throw;
  }
}

// For the module open, the object word carries the address of the open parameters, not a handle.
// Commands that are not listed do nothing and return 0.
Word Simulator::Dispatch(uint32_t command, Word object, Word data, EntryState& entry) {
  if (command == kCommandOpenModule) return OpenModule(object);
  switch (command) {
    case kCommandCloseModule:
      CloseModule(object);
      return 0;
    case kCommandIdle:
      Idle(object);
      return 0;
    case kCommandOpenSource:
      return OpenSource(object, data);
    case kCommandOpenItem:
      return OpenItem(object, data, entry);
    case kCommandDeleteAll:
      DeleteAll(object);
      return 0;
    case kCommandApplyCapability:
    case kCommandSendThumbnail:
    case kCommandSendImageFile:
    case kCommandDeleteItem:
      StartOperation(command, object, entry);
      return 0;
    default:
      return 0;
  }
}

void Simulator::RecordCommand(uint32_t command, Word object, Word data) {
  ++entryCalls_;
  CommandRecord& record = commands_[command];
  ++record.count;
  record.lastObject = object;
  record.lastData = data;
}

// Raises the fault armed for this call number or, failing that, for this command. A fault that is
// not persistent is disarmed before the throw, so the next call gets through; a persistent call
// fault hits that call and all later ones.
void Simulator::CheckFaults(uint32_t command) {
  if (failAtCall_ != 0 &&
      (entryCalls_ == failAtCall_ || (failAtCallPersistent_ && entryCalls_ > failAtCall_))) {
    if (!failAtCallPersistent_) failAtCall_ = 0;
    throw std::runtime_error("simcam: fault at entry call " + std::to_string(entryCalls_));
  }
  auto fault = commandFaults_.find(command);
  if (fault != commandFaults_.end()) {
    if (!fault->second) commandFaults_.erase(fault);
    throw std::runtime_error("simcam: fault on command " + std::to_string(command));
  }
}

void Simulator::RequireOpen() const {
  if (openDepth_ == 0) throw std::runtime_error("simcam: the module is not open");
}

// Connections share one module object, so every successful open returned this same handle while
// the module stays open.
void Simulator::RequireModule(Word object) const {
  RequireOpen();
  if (object != reinterpret_cast<Word>(module_.get())) {
    throw std::runtime_error("simcam: not the module object");
  }
}

void Simulator::RequireSource(Word object) const {
  RequireOpen();
  if (!source_ || object != reinterpret_cast<Word>(source_.get())) {
    throw std::runtime_error("simcam: not the source object");
  }
}

// Looks the handle up by address without reading through it, so a stale or made-up value ends in
// an error instead of a bad memory access.
Simulator::Item& Simulator::RequireItem(Word object) {
  RequireOpen();
  auto found = items_.find(reinterpret_cast<const ModuleObject*>(object));
  if (found == items_.end()) throw std::runtime_error("simcam: not an item object");
  return *found->second;
}

// Each open replaces the event callback, and an open without parameters clears it. Only the first
// open creates the module object and looks at SIMCAM_CARD; later ones just raise the depth, and
// each must be matched by a close.
Word Simulator::OpenModule(Word params) {
  ++openCount_;
  eventCallback_ = nullptr;
  eventWord_ = 0;
  if (params != 0) {
    const auto* open = reinterpret_cast<const OpenParams*>(params);
    eventCallback_ = open->eventCallback;
    eventWord_ = open->eventWord;
  }
  if (openDepth_++ == 0) {
    module_ = std::make_unique<ModuleObject>();
    const char* folder = std::getenv("SIMCAM_CARD");
    // Takes the mutex a second time on this thread, which works because it is recursive. If the
    // folder cannot be opened, the card in use stays.
    if (folder != nullptr && *folder != '\0') UseCardFolder(folder);
    ApplyModuleChildren();
  }
  if (eventCallback_ != nullptr) {
    NoteCallback();
    eventCallback_(eventWord_, 0, 0, 0, 0);
  }
  return reinterpret_cast<Word>(module_.get());
}

void Simulator::CloseModule(Word module) {
  RequireModule(module);
  ++closeCount_;
  // With two opens outstanding, the first close takes the depth from 2 to 1 and stops here; the
  // second takes it to 0 and frees everything.
  if (--openDepth_ > 0) return;
  EndSession();
  sessionLock_.Release();
  FreeObjects();
}

// Ends the life of all handles given out. Operations hold pointers to item objects, so they go
// with the items. The card, settings and counters stay for the next open.
void Simulator::FreeObjects() {
  pending_.clear();
  items_.clear();
  source_.reset();
  sourceLists_ = {};
  module_.reset();
  moduleIds_.clear();
  moduleNames_.clear();
  eventCallback_ = nullptr;
  eventWord_ = 0;
}

// The data word points to the wanted child ID. An ID the module does not list gives 0, not an
// error. Opening the source again returns the same object with its lists brought up to date.
Word Simulator::OpenSource(Word module, Word data) {
  RequireModule(module);
  if (data == 0) throw std::runtime_error("simcam: no child ID");
  const int32_t childId = ReadInt32(data);
  const bool listed =
      moduleChildren_.ids && std::find(moduleChildren_.ids->begin(), moduleChildren_.ids->end(),
                                       childId) != moduleChildren_.ids->end();
  if (!listed) return 0;
  // Created before the card is read, because PublishSource does nothing while there is no source
  // to fill.
  if (!source_) source_ = std::make_unique<ModuleObject>();
  // A new connection, or a caller that wants the list as it is now, reads the card.
  ReadCard();
  if (card().Gone()) throw std::runtime_error("simcam: the card " + folderCardPath_ + " is gone");
  return reinterpret_cast<Word>(source_.get());
}

Word Simulator::OpenItem(Word source, Word data, EntryState& entry) {
  RequireSource(source);
  if (data == 0) throw std::runtime_error("simcam: no picture ID");
  const int32_t id = ReadInt32(data);
  lastItemId_ = id;
  // The capability record belongs to the latest item opened, so a value written for an earlier
  // item must not show through.
  capabilityWritten_ = false;
  capabilityValue_ = 0;
  // Another process may have changed a shared card since the last look; the card is read again
  // only when its folders say so, never for every item, and its folders are looked at no more
  // often than every cardLookInterval_, so that an item open costs the same however many folders
  // the card has.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastCardLook_ >= cardLookInterval_) {
    lastCardLook_ = now;
    if (card().ChangedElsewhere()) ReadCard();
  }
  // This return comes before StartSession, so a missing picture starts no session. With the
  // setting off, the item opens anyway and a later send raises the error for the missing picture.
  if (settings_.missingItemIsNull && !card().Has(id)) return 0;
  std::unique_ptr<Item> item = MakeItem(id);
  // The item lives on the heap and its object's address serves as both map key and handle, so it
  // stays valid when the map grows.
  ModuleObject* object = &item->object;
  items_.emplace(object, std::move(item));
  StartSession(entry);
  return reinterpret_cast<Word>(object);
}

// Builds the item's object and its capability list. With 3 entries and the capability offered, the
// IDs are 0x50000000, 0x50000001 and kThumbnailCapability. If it is offered with an entry count of
// 0, the count is raised to 1 to make room for it.
std::unique_ptr<Simulator::Item> Simulator::MakeItem(int32_t pictureId) {
  auto item = std::make_unique<Item>();
  item->pictureId = pictureId;
  const uint32_t count = settings_.capabilityOffered
                             ? std::max<uint32_t>(settings_.capabilityEntries, 1)
                             : settings_.capabilityEntries;
  item->entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    CapabilityEntry& capability = item->entries[i];
    std::memset(&capability, 0, sizeof capability);
    // The offered one comes last, so a caller has to walk past the others to find it.
    capability.id =
        settings_.capabilityOffered && i + 1 == count ? kThumbnailCapability : 0x50000000u + i;
    const uint64_t unwritten = kUnwrittenValueBits;
    // The marker goes into each value, so StartOperation can tell a value the caller wrote from
    // one left alone.
    std::memcpy(capability.value, &unwritten, sizeof unwritten);
  }
  item->object.count = static_cast<int32_t>(count);
  // The object points straight into the entries vector, so that vector must not be resized while
  // the item lives. The caller writes its capability value there.
  item->object.list = count > 0 ? reinterpret_cast<Word>(item->entries.data()) : 0;
  return item;
}

void Simulator::DeleteAll(Word source) {
  RequireSource(source);
  if (!settings_.deletesIgnored) card().DeleteAll();
  ReadCard();
}

// Makes the thumbnail as long as the setting asks by cutting it off or repeating it from the
// start: 4 source bytes stretched to 6 become bytes 0, 1, 2, 3, 0, 1. An empty thumbnail stays
// empty, which also keeps the modulo from dividing by zero.
std::vector<unsigned char> Simulator::ThumbnailBytes(int32_t pictureId) {
  std::vector<unsigned char> thumbnail = card().Thumbnail(pictureId);
  if (thumbnail.empty() || settings_.thumbnailBytes == thumbnail.size()) return thumbnail;
  std::vector<unsigned char> bytes(settings_.thumbnailBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = thumbnail[i % thumbnail.size()];
  return bytes;
}

// Checks the command, prepares its bytes and queues it; no callback is made here. Everything that
// can be refused is checked before the session count and the queue change, so a refused command
// leaves no half-made operation behind.
void Simulator::StartOperation(uint32_t command, Word object, EntryState& entry) {
  Item& item = RequireItem(object);
  // The completion delay is copied now, so a later change of the setting does not affect an
  // operation already queued.
  Operation operation{OperationKind::kDelete, &item.object, nullptr, settings_.completionDelay, 0};
  switch (command) {
    case kCommandApplyCapability: {
      operation.kind = OperationKind::kApplyCapability;
      auto capability = std::find_if(
          item.entries.begin(), item.entries.end(),
          [](const CapabilityEntry& candidate) { return candidate.id == kThumbnailCapability; });
      if (capability != item.entries.end()) {
        uint64_t bits = 0;
        std::memcpy(&bits, capability->value, sizeof bits);
        // Compares bits, not doubles, because a NaN never equals itself. If the marker is still
        // there, the value is reported as 0 and not as that NaN.
        capabilityWritten_ = bits != kUnwrittenValueBits;
        std::memcpy(&capabilityValue_, capability->value, sizeof capabilityValue_);
        if (!capabilityWritten_) capabilityValue_ = 0;
      }
      break;
    }
    case kCommandSendThumbnail:
      operation.kind = OperationKind::kSendThumbnail;
      if (!card().Has(item.pictureId)) throw std::runtime_error("simcam: no such picture");
      operation.bytes = std::make_unique<MemoryStream>(
          std::make_shared<const std::vector<unsigned char>>(ThumbnailBytes(item.pictureId)));
      break;
    case kCommandSendImageFile:
      operation.kind = OperationKind::kSendImage;
      operation.bytes = card().OpenImage(item.pictureId);
      if (!operation.bytes) throw std::runtime_error("simcam: no such picture");
      if (const char* failing = std::getenv("SIMCAM_FAIL_IMAGE")) {
        operation.failsAfterFirstPiece =
            *failing != '\0' && card().NameOf(item.pictureId) == failing;
      }
      // The insert stands last in the condition, so a name is marked only when the picture
      // matches. It succeeds for the first transfer started and fails for later ones, which then
      // run normally.
      if (const char* failingOnce = std::getenv("SIMCAM_FAIL_IMAGE_ONCE");
          failingOnce != nullptr && *failingOnce != '\0' &&
          card().NameOf(item.pictureId) == failingOnce && failedOnce_.insert(failingOnce).second) {
        operation.failsAfterFirstPiece = true;
      }
      break;
    default:
      break;
  }
  if (operation.bytes) {
    // A stall set through the control interface comes first; a variable naming the same picture
    // overrides it. If both image variables name it, the partway one wins.
    if (auto stall = stalls_.find({item.pictureId, command}); stall != stalls_.end()) {
      operation.stallsAfter = stall->second;
    }
    // The name is looked up only when a variable asks: a large card's transfers stay as cheap.
    const auto named = [&](const char* variable) {
      const char* value = std::getenv(variable);
      return value != nullptr && *value != '\0' && card().NameOf(item.pictureId) == value;
    };
    const bool image = command == kCommandSendImageFile;
    if (image && named("SIMCAM_STALL_IMAGE")) operation.stallsAfter = 0;
    if (image && named("SIMCAM_STALL_IMAGE_PARTWAY")) operation.stallsAfter = settings_.pieceSize;
    if (!image && named("SIMCAM_STALL_THUMBNAIL")) operation.stallsAfter = 0;
  }
  // Reached without a usable session when an item's next operation starts after the last one ended
  // its session, or when another thread owns it. StartSession clears the pending count, so the
  // operation must be counted after it, not before.
  if (!session_.active || session_.owner != std::this_thread::get_id()) StartSession(entry);
  operation.session = session_.generation;
  ++session_.pending;
  pending_.push_back(std::move(operation));
}

// Moves each queued operation one step: send up to piecesPerIdle pieces, count down the delay, or
// finish. Those that are not done keep their place and wait for the next idle.
void Simulator::Idle(Word module) {
  RequireModule(module);
  // Work on the operations queued so far; a callback that sends commands queues new ones behind.
  std::deque<Operation> work;
  // Callbacks may enter again and add to pending_, so the loop works on its own deque. A nested
  // idle therefore cannot take up the operations this one is stepping through.
  work.swap(pending_);
  // Puts unfinished work back ahead of what callbacks queued. With A and B left and C newly
  // queued, pushing B then A to the front gives A, B, C. On an error this runs before Entry's
  // handler, which needs the operations back in pending_ to drop those of the failed session.
  ScopeExit restore([&] {
    for (auto it = work.rbegin(); it != work.rend(); ++it) pending_.push_front(std::move(*it));
  });
  size_t index = 0;
  while (index < work.size()) {
    Operation& operation = work[index];
    // A callback that closes the module empties items_ and pending_, but not the work taken here,
    // so an operation whose item is gone is dropped at its next step.
    auto found = items_.find(operation.item);
    if (found == items_.end()) {
      work.erase(work.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    Item& item = *found->second;
    // A transfer that hangs never completes; once its first bytes are out it sends nothing more.
    if (operation.stallsAfter &&
        (operation.sent >= *operation.stallsAfter || operation.bytes->Remaining() == 0)) {
      ++index;
      continue;
    }
    if (operation.bytes && operation.bytes->Remaining() > 0) {
      for (uint32_t piece = 0; piece < settings_.piecesPerIdle && operation.bytes->Remaining() > 0;
           ++piece) {
        size_t size = settings_.pieceSize;
        // Cuts the piece so that the total stops exactly at the stall point: with pieces of 256
        // bytes and a stall after 300, one idle sends 256, the next 44, and nothing follows.
        if (operation.stallsAfter) {
          size = static_cast<size_t>(
              std::min<uint64_t>(size, *operation.stallsAfter - operation.sent));
          if (size == 0) break;
        }
        const std::span<const unsigned char> bytes = operation.bytes->Next(size);
        operation.sent += bytes.size();
        CallData(item, bytes);
        if (operation.failsAfterFirstPiece) {
          throw std::runtime_error("simcam: image transfer failed as SIMCAM_FAIL_IMAGE asked");
        }
      }
      // The completion delay counts the idle calls after the one that sent the last piece.
      if (operation.bytes->Remaining() > 0 || operation.delayLeft > 0 || operation.stallsAfter) {
        ++index;
        continue;
      }
    } else if (operation.delayLeft > 0 && --operation.delayLeft > 0) {
      ++index;
      continue;
    }
    if (settings_.neverComplete) {
      ++index;
      continue;
    }
    // Taken out of the work before it finishes, so that an error or a nested command from the
    // completion callback cannot put it back and complete it twice. The index stays, as the next
    // operation has moved into its place.
    Operation finished = std::move(operation);
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(index));
    FinishOperation(finished);
  }
}

// Carries out a deletion, settles the session count, then reports completion. Other kinds have
// already done their work by now.
void Simulator::FinishOperation(Operation& operation) {
  Item& item = *items_.at(operation.item);
  bool kept = false;
  if (operation.kind == OperationKind::kDelete && !settings_.deletesIgnored) {
    // A failed deletion counts as kept only if the picture is still there; one that was already
    // gone completes normally.
    kept = !card().Delete(item.pictureId) && card().Has(item.pictureId);
    // The index already knows; only the lists the plug-in reads are made again.
    PublishSource();
  }
  // An operation from an earlier session has another generation and must not lower the count of
  // the present one. This comes before the error and the callback below, so the session count is
  // right in both cases, and an operation the callback starts after the last one opens a new
  // session.
  if (session_.active && operation.session == session_.generation && --session_.pending == 0) {
    EndSession();
  }
  // A card that kept the file (write-protected, a read-only mount) fails the deletion as a camera
  // does, with no completion: the picture is still there.
  if (kept) {
    throw std::runtime_error("simcam: " + card().NameOf(item.pictureId) +
                             " cannot be deleted from the card");
  }
  CallCompletion(item);
}

void Simulator::NoteCallback() {
  if (entryDepth == 0) callbacksOutsideEntry_.fetch_add(1);
}

// Reads the callback from the object at each piece, so the caller may set it after opening the
// item. Without one the piece is skipped, yet Idle still counts it as sent and the transfer goes
// on to its end.
void Simulator::CallData(Item& item, std::span<const unsigned char> piece) {
  ModuleDataCallback callback = item.object.dataCallback;
  if (callback == nullptr) return;
  NoteCallback();
  callback(reinterpret_cast<Word>(&item.object), 0, reinterpret_cast<Word>(piece.data()),
           piece.size(), 0);
}

void Simulator::CallCompletion(Item& item) {
  ModuleCompletionCallback callback = item.object.completionCallback;
  if (callback == nullptr) return;
  NoteCallback();
  callback(item.object.completionWord, 0);
}

// Counts an entry once at most, although it can meet another command, another thread's session and
// a refused session lock on its way.
void Simulator::CountOverlap(EntryState& entry) {
  if (entry.overlapCounted) return;
  entry.overlapCounted = true;
  overlaps_.fetch_add(1);
}

// Tries for the lock at most once per entry after a refusal, so that one command is not recorded
// twice. A refusal is only noted: the command still runs.
void Simulator::TakeSessionLock(EntryState& entry) {
  if (sessionLock_.held() || entry.lockRefused) return;
  if (sessionLock_.Acquire()) return;
  entry.lockRefused = true;
  CountOverlap(entry);
  sessionLock_.RecordOverlap(entry.command);
}

// While a session is active the lock was already asked for when it started, so only the owning
// thread is checked here.
void Simulator::BeginCameraEntry(EntryState& entry) {
  if (session_.active) {
    if (session_.owner != std::this_thread::get_id()) CountOverlap(entry);
    return;
  }
  // Outside a session of its own, the entry still must not meet another process's session.
  TakeSessionLock(entry);
}

// An active session keeps the lock from one entry to the next; without a session it is held for
// this entry alone.
void Simulator::EndCameraEntry() {
  if (!session_.active) sessionLock_.Release();
}

// Replaces any session still active. The new generation cuts off operations queued under the old
// one: they still run, but no longer count towards ending a session.
void Simulator::StartSession(EntryState& entry) {
  if (session_.active && session_.owner != std::this_thread::get_id()) CountOverlap(entry);
  session_.active = true;
  session_.owner = std::this_thread::get_id();
  ++session_.generation;
  session_.pending = 0;
  TakeSessionLock(entry);
}

void Simulator::EndSession() {
  session_.active = false;
  session_.pending = 0;
}

// Drops the queued operations of the calling thread's present session. Work from earlier
// generations stays queued, and a session owned by another thread is left alone.
void Simulator::AbandonSession() {
  if (!session_.active || session_.owner != std::this_thread::get_id()) return;
  const uint64_t generation = session_.generation;
  std::erase_if(pending_, [generation](const Operation& operation) {
    return operation.session == generation;
  });
  EndSession();
}

void Simulator::ReadCard() {
  // A folder card reads its folder here, also for lookups while raw lists are shown.
  card().Read();
  PublishSource();
}

// Fills the source's count and lists from the raw lists if set, otherwise from the card. It does
// not read the card itself, so callers that need fresh contents go through ReadCard.
void Simulator::PublishSource() {
  if (!source_) return;
  const std::vector<CardEntry> entries = card().Entries();
  SourceLists wanted;
  if (rawChildren_) {
    wanted.count = rawChildren_->count;
    if (rawChildren_->names) wanted.names = Padded(*rawChildren_->names);
    if (rawChildren_->ids) wanted.ids = Padded(*rawChildren_->ids);
  } else {
    // The extra one is the folder child at the end. A card holding just A.JPG gives a count of 2,
    // the 11 name bytes "A.JPG\0DCIM\0" and two IDs, in the same order as the names. The folder
    // child also keeps these lists from being empty, so they need no padding.
    wanted.count = static_cast<int32_t>(entries.size() + 1);
    std::vector<char> names;
    std::vector<int32_t> ids;
    for (const CardEntry& picture : entries) {
      names.insert(names.end(), picture.name.begin(), picture.name.end());
      names.push_back('\0');
      ids.push_back(picture.id);
    }
    names.insert(names.end(), kFolderChildName, kFolderChildName + sizeof kFolderChildName);
    ids.push_back(kFolderChildId);
    wanted.names = std::move(names);
    wanted.ids = std::move(ids);
  }
  // Unchanged lists keep their buffers, which saves the copy.
  if (wanted == sourceLists_ && source_->count == wanted.count) return;
  // The move frees the old buffers, so the object's pointers must be set again right after it.
  sourceLists_ = std::move(wanted);
  source_->list = sourceLists_.names ? reinterpret_cast<Word>(sourceLists_.names->data()) : 0;
  source_->childIds = sourceLists_.ids ? reinterpret_cast<Word>(sourceLists_.ids->data()) : 0;
  source_->count = sourceLists_.count;
}

// Copies the configured children into buffers the module object points to. Does nothing while the
// module is closed; OpenModule calls it once the object exists.
void Simulator::ApplyModuleChildren() {
  if (!module_) return;
  module_->count = moduleChildren_.count;
  if (moduleChildren_.ids) {
    moduleIds_ = Padded(*moduleChildren_.ids);
    module_->childIds = reinterpret_cast<Word>(moduleIds_.data());
  } else {
    moduleIds_.clear();
    module_->childIds = 0;
  }
  if (moduleChildren_.names) {
    moduleNames_ = Padded(*moduleChildren_.names);
    module_->list = reinterpret_cast<Word>(moduleNames_.data());
  } else {
    moduleNames_.clear();
    module_->list = 0;
  }
}

// Control interface.

void Simulator::Reset() {
  std::lock_guard lock(mutex_);
  settings_ = DefaultSettings();
  cardLookInterval_ = kDefaultCardLookInterval;
  moduleChildren_ = {};
  rawChildren_.reset();
  memoryCard_.Clear();
  folderCard_.reset();
  folderCardPath_.clear();
  failAtCall_ = 0;
  failAtCallPersistent_ = false;
  commandFaults_.clear();
  stalls_.clear();
  failedOnce_.clear();
  entryCalls_ = 0;
  commands_.clear();
  lastItemId_ = 0;
  lastItemState_ = {};
  openCount_ = 0;
  closeCount_ = 0;
  capabilityWritten_ = false;
  capabilityValue_ = 0;
  overlaps_ = 0;
  callbacksOutsideEntry_ = 0;
  EndSession();
  sessionLock_.Release();
  ApplyModuleChildren();
  PublishSource();
}

// Switches to a folder card, or back to the memory card for null. A folder that cannot be opened
// returns false and changes nothing.
bool Simulator::UseCardFolder(const char* folder) {
  std::lock_guard lock(mutex_);
  if (folder == nullptr) {
    folderCard_.reset();
    folderCardPath_.clear();
    PublishSource();
    return true;
  }
  // The same folder again keeps its card, and with it every ID given out so far.
  if (folderCard_ && folderCardPath_ == folder) {
    ReadCard();
    return true;
  }
  std::unique_ptr<Card> card = OpenFolderCard(folder);
  if (!card) return false;
  folderCard_ = std::move(card);
  folderCardPath_ = folder;
  PublishSource();
  return true;
}

void Simulator::RefreshCard() {
  std::lock_guard lock(mutex_);
  ReadCard();
}

// Adds to the memory card even while a folder card is in use; the picture shows once the folder is
// taken away.
void Simulator::AddPicture(int32_t id, const char* name, const unsigned char* thumbnailRgb,
                           const unsigned char* image, size_t imageBytes) {
  std::lock_guard lock(mutex_);
  memoryCard_.Add(id, name != nullptr ? name : "", thumbnailRgb, image, imageBytes);
  PublishSource();
}

size_t Simulator::PictureCount() {
  std::lock_guard lock(mutex_);
  ReadCard();
  return card().Entries().size();
}

// Answers from the card as last read, unlike PictureCount, which reads it again first.
bool Simulator::HasPicture(int32_t id) {
  std::lock_guard lock(mutex_);
  return card().Has(id);
}

// Shows the source exactly these lists, so a test can make the count disagree with them. Null and
// empty differ: null leaves the object's pointer at 0, while an empty list points to a single zero
// element.
void Simulator::SetRawChildren(int32_t count, const char* names, size_t namesBytes,
                               const int32_t* ids, size_t idCount) {
  std::lock_guard lock(mutex_);
  RawChildren raw{count, std::nullopt, std::nullopt};
  if (names != nullptr) raw.names.emplace(names, names + namesBytes);
  if (ids != nullptr) raw.ids.emplace(ids, ids + idCount);
  rawChildren_ = std::move(raw);
  PublishSource();
}

void Simulator::ClearRawChildren() {
  std::lock_guard lock(mutex_);
  rawChildren_.reset();
  PublishSource();
}

// These IDs also decide what OpenSource accepts; with null IDs it finds no child and returns 0.
void Simulator::SetModuleChildren(int32_t count, const int32_t* ids, size_t idCount) {
  std::lock_guard lock(mutex_);
  moduleChildren_.count = count;
  moduleChildren_.ids.reset();
  if (ids != nullptr) moduleChildren_.ids.emplace(ids, ids + idCount);
  ApplyModuleChildren();
}

void Simulator::SetModuleNames(const char* names, size_t namesBytes) {
  std::lock_guard lock(mutex_);
  moduleChildren_.names.reset();
  if (names != nullptr) moduleChildren_.names.emplace(names, names + namesBytes);
  ApplyModuleChildren();
}

void Simulator::SetPieceSize(size_t bytes) {
  std::lock_guard lock(mutex_);
  // A piece of 0 bytes would never use up a transfer, so the least is 1. The same holds for the
  // pieces per idle below.
  settings_.pieceSize = std::max<size_t>(bytes, 1);
}

void Simulator::SetPiecesPerIdle(uint32_t pieces) {
  std::lock_guard lock(mutex_);
  settings_.piecesPerIdle = std::max<uint32_t>(pieces, 1);
}

void Simulator::SetCompletionDelay(uint32_t idleCalls) {
  SetLocked(settings_.completionDelay, idleCalls);
}

void Simulator::SetThumbnailBytes(size_t bytes) { SetLocked(settings_.thumbnailBytes, bytes); }

// Read when an item is made, so items already open keep the list they have.
void Simulator::SetCapabilityOffered(bool offered, uint32_t entryCount) {
  std::lock_guard lock(mutex_);
  settings_.capabilityOffered = offered;
  settings_.capabilityEntries = entryCount;
}

bool Simulator::CapabilityWritten() { return Locked(capabilityWritten_); }

double Simulator::CapabilityValue() { return Locked(capabilityValue_); }

// Read at each idle: bytes still go out, but finished operations wait in the queue. Once it is
// turned off, the next idle completes them.
void Simulator::SetNeverComplete(bool never) { SetLocked(settings_.neverComplete, never); }

// With 0, each item open looks at the card's folders.
void Simulator::SetCardLookInterval(uint32_t milliseconds) {
  std::lock_guard lock(mutex_);
  cardLookInterval_ = std::chrono::milliseconds(milliseconds);
}

void Simulator::SetKeepsWorkAfterError(bool keeps) {
  SetLocked(settings_.keepsWorkAfterError, keeps);
}

void Simulator::SetDeletesIgnored(bool ignored) { SetLocked(settings_.deletesIgnored, ignored); }

void Simulator::SetMissingItemIsNull(bool null) { SetLocked(settings_.missingItemIsNull, null); }

// Counts from the next entry: after 10 calls, n = 1 makes call 11 fail. Commands sent from
// callbacks count too. n = 0 disarms the fault.
void Simulator::FailAtCall(uint64_t n, bool persistent) {
  std::lock_guard lock(mutex_);
  failAtCall_ = n == 0 ? 0 : entryCalls_ + n;
  failAtCallPersistent_ = persistent;
}

void Simulator::FailOnCommand(uint32_t command, bool persistent) {
  std::lock_guard lock(mutex_);
  commandFaults_[command] = persistent;
}

// Looked up when a transfer starts, so one already queued is not affected. It matters only for the
// two send commands, as the others carry no bytes.
void Simulator::StallTransfer(int32_t id, uint32_t command, size_t bytesFirst) {
  std::lock_guard lock(mutex_);
  stalls_[{id, command}] = bytesFirst;
}

// Pictures that have had their single failure stay marked, and transfers already queued keep the
// stall or failure they were given.
void Simulator::ClearFaults() {
  std::lock_guard lock(mutex_);
  failAtCall_ = 0;
  failAtCallPersistent_ = false;
  commandFaults_.clear();
  stalls_.clear();
}

uint64_t Simulator::EntryCalls() { return Locked(entryCalls_); }

uint64_t Simulator::CommandCount(uint32_t command) {
  return LastOf(command, &CommandRecord::count);
}

Word Simulator::LastObject(uint32_t command) { return LastOf(command, &CommandRecord::lastObject); }

Word Simulator::LastData(uint32_t command) { return LastOf(command, &CommandRecord::lastData); }

int32_t Simulator::LastItemId() { return Locked(lastItemId_); }

// Returns a copy of the snapshot Entry took, so it remains readable after the item itself is gone.
ModuleObject Simulator::LastItemState() { return Locked(lastItemState_); }

uint64_t Simulator::OpenCount() { return Locked(openCount_); }

uint64_t Simulator::CloseCount() { return Locked(closeCount_); }

bool Simulator::IsOpen() {
  std::lock_guard lock(mutex_);
  return openDepth_ > 0;
}

// Deleting an item removes its picture, not its object. Items stay until the last close, so this
// counts those opened since the module was opened.
size_t Simulator::LiveItems() {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace simcam
