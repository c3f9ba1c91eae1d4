// The simulated camera behind MaidEntry: its objects, its card, the transfers in flight, and what
// it records for tests. One instance per process.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "camera_module.h"
#include "modules/simcam/card.h"
#include "modules/simcam/session_lock.h"

namespace simcam {

// The trailing child that every source lists after the pictures.
inline constexpr char kFolderChildName[] = "DCIM";
inline constexpr int32_t kFolderChildId = 0x44434D00;
// What the module names its one source, the camera, as a real camera's module names its model.
inline constexpr char kCameraModelName[] = "Simulated camera";
// Where an offered capability's value starts: a NaN no caller writes by chance.
inline constexpr uint64_t kUnwrittenValueBits = 0x7FF8'5EED'0000'0001ull;

class Simulator {
public:
  static Simulator& Instance();

  Word Entry(uint32_t command, Word object, Word data);

  // Control interface; see simcam_control.h.
  void Reset();
  bool UseCardFolder(const char* folder);
  void RefreshCard();
  void AddPicture(int32_t id, const char* name, const unsigned char* thumbnailRgb,
                  const unsigned char* image, size_t imageBytes);
  size_t PictureCount();
  bool HasPicture(int32_t id);
  void SetRawChildren(int32_t count, const char* names, size_t namesBytes, const int32_t* ids,
                      size_t idCount);
  void ClearRawChildren();
  void SetModuleChildren(int32_t count, const int32_t* ids, size_t idCount);
  void SetModuleNames(const char* names, size_t namesBytes);
  void SetPieceSize(size_t bytes);
  void SetPiecesPerIdle(uint32_t pieces);
  void SetCompletionDelay(uint32_t idleCalls);
  void SetThumbnailBytes(size_t bytes);
  void SetCapabilityOffered(bool offered, uint32_t entryCount);
  bool CapabilityWritten();
  double CapabilityValue();
  void SetNeverComplete(bool never);
  void SetKeepsWorkAfterError(bool keeps);
  void SetCardLookInterval(uint32_t milliseconds);
  void SetDeletesIgnored(bool ignored);
  void SetMissingItemIsNull(bool null);
  void FailAtCall(uint64_t n, bool persistent);
  void FailOnCommand(uint32_t command, bool persistent);
  void StallTransfer(int32_t id, uint32_t command, size_t bytesFirst);
  void ClearFaults();
  uint64_t EntryCalls();
  uint64_t CommandCount(uint32_t command);
  Word LastObject(uint32_t command);
  Word LastData(uint32_t command);
  int32_t LastItemId();
  ModuleObject LastItemState();
  uint64_t OpenCount();
  uint64_t CloseCount();
  bool IsOpen();
  size_t LiveItems();
  uint64_t CallbacksOutsideEntry() const { return callbacksOutsideEntry_.load(); }
  uint64_t Overlaps() const { return overlaps_.load(); }

private:
  struct Settings {
    size_t pieceSize = kDefaultPieceSize;
    uint32_t piecesPerIdle = 1;
    uint32_t completionDelay = 1;
    size_t thumbnailBytes = kThumbnailBytes;
    bool capabilityOffered = true;
    uint32_t capabilityEntries = 3;
    bool neverComplete = false;
    bool keepsWorkAfterError = false;
    bool deletesIgnored = false;
    bool missingItemIsNull = false;
  };
  struct ChildList {
    int32_t count = 1;
    std::optional<std::vector<int32_t>> ids = std::vector<int32_t>{0};
    std::optional<std::vector<char>> names =
        std::vector<char>(kCameraModelName, kCameraModelName + sizeof kCameraModelName);
  };
  struct RawChildren {
    int32_t count;
    std::optional<std::vector<char>> names;
    std::optional<std::vector<int32_t>> ids;
  };
  struct CommandRecord {
    uint64_t count = 0;
    Word lastObject = 0;
    Word lastData = 0;
  };
  struct Item {
    ModuleObject object{};
    std::vector<CapabilityEntry> entries;
    int32_t pictureId = 0;
  };
  enum class OperationKind { kApplyCapability, kSendThumbnail, kSendImage, kDelete };
  struct Operation {
    OperationKind kind;
    const ModuleObject* item;           // looked up again at each step: the item may be gone
    std::unique_ptr<ByteStream> bytes;  // null for operations that send nothing
    uint32_t delayLeft;
    uint64_t session;
    // SIMCAM_FAIL_IMAGE named this picture (or SIMCAM_FAIL_IMAGE_ONCE, for its first transfer):
    // the transfer raises an error after its first piece.
    bool failsAfterFirstPiece = false;
    // A transfer that hangs: it sends this many bytes, then nothing, and never completes.
    std::optional<uint64_t> stallsAfter = std::nullopt;
    uint64_t sent = 0;
  };
  // What the source lists. A rebuild frees the lists it replaces: the plug-in copies them while it
  // holds the camera lock, and no command runs while it does.
  struct SourceLists {
    int32_t count = 0;
    std::optional<std::vector<char>> names;
    std::optional<std::vector<int32_t>> ids;
    bool operator==(const SourceLists&) const = default;
  };
  // A camera session: from an item open until its operations complete, owned by one thread.
  struct Session {
    bool active = false;
    std::thread::id owner;
    uint64_t generation = 0;
    uint32_t pending = 0;
  };
  struct EntryState {
    uint32_t command;
    bool overlapCounted = false;
    bool lockRefused = false;
  };

  static constexpr size_t kThumbnailBytes = CAMERA_THUMBNAIL_BYTES;
  // What camera modules send a data callback at a time.
  static constexpr size_t kDefaultPieceSize = 256 * 1024;

  // The defaults, with the piece size SIMCAM_PIECE_SIZE names.
  static Settings DefaultSettings();

  Simulator() : settings_(DefaultSettings()) {}

  Word Dispatch(uint32_t command, Word object, Word data, EntryState& entry);
  Word OpenModule(Word params);
  void CloseModule(Word module);
  Word OpenSource(Word module, Word data);
  Word OpenItem(Word source, Word data, EntryState& entry);
  void DeleteAll(Word source);
  void StartOperation(uint32_t command, Word object, EntryState& entry);
  void Idle(Word module);
  void FinishOperation(Operation& operation);

  void RequireOpen() const;
  void RequireModule(Word object) const;
  void RequireSource(Word object) const;
  Item& RequireItem(Word object);
  void CheckFaults(uint32_t command);
  void RecordCommand(uint32_t command, Word object, Word data);

  void BeginCameraEntry(EntryState& entry);
  void EndCameraEntry();
  void TakeSessionLock(EntryState& entry);
  void StartSession(EntryState& entry);
  void EndSession();
  void AbandonSession();
  void CountOverlap(EntryState& entry);

  // Reads the card again, then publishes it.
  void ReadCard();
  // Makes the source's lists from the card as last read.
  void PublishSource();
  void ApplyModuleChildren();
  void FreeObjects();
  std::unique_ptr<Item> MakeItem(int32_t pictureId);
  std::vector<unsigned char> ThumbnailBytes(int32_t pictureId);

  // Callbacks go out only from inside the entry; each checks that it does.
  void NoteCallback();
  void CallData(Item& item, std::span<const unsigned char> piece);
  void CallCompletion(Item& item);

  // The control functions read and write the state under the lock, as an entry on another thread
  // may be using it.
  template <typename Value>
  Value Locked(const Value& field) {
    std::lock_guard lock(mutex_);
    return field;
  }
  template <typename Value>
  void SetLocked(Value& field, Value value) {
    std::lock_guard lock(mutex_);
    field = value;
  }
  // What the command's last call recorded; nothing (0) for a command never called.
  template <typename Value>
  Value LastOf(uint32_t command, Value CommandRecord::*field) {
    std::lock_guard lock(mutex_);
    auto found = commands_.find(command);
    return found == commands_.end() ? Value{} : found->second.*field;
  }

  // Entries may call back into the control functions from the same thread.
  std::recursive_mutex mutex_;
  Settings settings_;
  ChildList moduleChildren_;
  std::optional<RawChildren> rawChildren_;
  MemoryCard memoryCard_;
  std::unique_ptr<Card> folderCard_;
  std::string folderCardPath_;
  Card& card() { return folderCard_ ? *folderCard_ : memoryCard_; }

  // Faults: the entry call number that raises, and commands that raise.
  uint64_t failAtCall_ = 0;
  bool failAtCallPersistent_ = false;
  std::map<uint32_t, bool> commandFaults_;
  // Transfers that hang, by picture and command: the bytes each sends first.
  std::map<std::pair<int32_t, uint32_t>, uint64_t> stalls_;
  // Pictures whose one failed transfer SIMCAM_FAIL_IMAGE_ONCE asked for has happened.
  std::set<std::string> failedOnce_;

  uint64_t entryCalls_ = 0;
  std::unordered_map<uint32_t, CommandRecord> commands_;
  int32_t lastItemId_ = 0;
  ModuleObject lastItemState_{};
  uint64_t openCount_ = 0;
  uint64_t closeCount_ = 0;
  bool capabilityWritten_ = false;
  double capabilityValue_ = 0;

  // Open objects. Several connections may open the module; it closes with the last close.
  uint32_t openDepth_ = 0;
  std::unique_ptr<ModuleObject> module_;
  std::vector<int32_t> moduleIds_;
  std::vector<char> moduleNames_;
  std::unique_ptr<ModuleObject> source_;
  SourceLists sourceLists_;
  std::unordered_map<const ModuleObject*, std::unique_ptr<Item>> items_;
  // When a shared card's folders were last looked at for changes made elsewhere, and how often
  // they are.
  static constexpr std::chrono::milliseconds kDefaultCardLookInterval{200};
  std::chrono::milliseconds cardLookInterval_ = kDefaultCardLookInterval;
  std::chrono::steady_clock::time_point lastCardLook_{};
  std::deque<Operation> pending_;
  ModuleEventCallback eventCallback_ = nullptr;
  Word eventWord_ = 0;

  Session session_;
  SessionLock sessionLock_;
  std::atomic<uint32_t> cameraEntries_{0};
  std::atomic<uint64_t> overlaps_{0};
  std::atomic<uint64_t> callbacksOutsideEntry_{0};
};

}  // namespace simcam
