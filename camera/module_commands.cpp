#include "camera/module_commands.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "camera/camera_connection.h"

namespace camera {

namespace {

// Tokens are never 0, so a completion word a module never set does not match either.
std::atomic<Word> lastToken{0};

// Idle calls that bring nothing in a row before the first sleep: a module that answers every few
// idle calls keeps its full speed.
constexpr int kBusyIdleCalls = 3;
constexpr auto kFirstIdleSleep = std::chrono::microseconds(50);
// Short enough that a transfer resuming after a pause loses little, long enough that a waiting
// one costs well under a percent of a core.
constexpr auto kLongestIdleSleep = std::chrono::milliseconds(10);

// Clears the flag's token however the wait ends.
class CurrentCommand {
public:
  explicit CurrentCommand(CompletionFlag& flag) : flag_(flag), token_(flag.Begin()) {}
  ~CurrentCommand() { flag_.End(); }
  CurrentCommand(const CurrentCommand&) = delete;
  CurrentCommand& operator=(const CurrentCommand&) = delete;

  Word token() const { return token_; }

private:
  CompletionFlag& flag_;
  Word token_;
};

}  // namespace

Word IgnoreModuleEvent(Word, Word, Word, Word, Word) { return 0; }

Word CompletionFlag::Begin() {
  Word token = lastToken.fetch_add(1) + 1;
  if (token == 0) token = lastToken.fetch_add(1) + 1;
  completed_.store(0, std::memory_order_release);
  current_.store(token, std::memory_order_release);
  return token;
}

void CompletionFlag::End() { current_.store(0, std::memory_order_release); }

void CompletionFlag::Complete(Word token) {
  if (token == 0 || token != current_.load(std::memory_order_acquire)) return;
  activity_.fetch_add(1, std::memory_order_acq_rel);
  completed_.store(1, std::memory_order_release);
}

void CompletionFlag::NoteActivity() { activity_.fetch_add(1, std::memory_order_acq_rel); }

void WaitForCompletion(const CameraConnection& connection, uint32_t command, ModuleObject* item,
                       CompletionFlag& flag, WaitLimit limit) {
  using Clock = std::chrono::steady_clock;
  CurrentCommand current(flag);
  item->completionWord = current.token();
  const bool transfer = limit == WaitLimit::kTransfer;
  const auto silenceLimit = std::chrono::milliseconds(
      transfer ? connection.transferStallMilliseconds() : connection.silenceLimitMilliseconds());

  uint64_t seen = flag.Activity();
  Clock::time_point lastSign = Clock::now();
  int quietCalls = 0;
  auto sleep = kFirstIdleSleep;
  connection.Send(command, reinterpret_cast<Word>(item), 0);
  while (!flag.Completed()) {
    connection.Send(kCommandIdle, reinterpret_cast<Word>(connection.Module()), 0);
    if (flag.Completed()) break;
    const uint64_t now = flag.Activity();
    if (now != seen) {
      seen = now;
      lastSign = Clock::now();
      quietCalls = 0;
      sleep = kFirstIdleSleep;
      continue;
    }
    if (Clock::now() - lastSign >= silenceLimit) {
      if (transfer) throw TransferStalled{};
      throw ModuleSilent{};
    }
    if (++quietCalls <= kBusyIdleCalls) continue;
    std::this_thread::sleep_for(sleep);
    sleep = std::min<std::chrono::microseconds>(sleep * 2, kLongestIdleSleep);
  }
}

ModuleObject* OpenItem(const CameraConnection& connection, int32_t pictureId) {
  int32_t value = pictureId;
  return reinterpret_cast<ModuleObject*>(
      connection.Send(kCommandOpenItem, reinterpret_cast<Word>(connection.Source()),
                      reinterpret_cast<Word>(&value)));
}

ItemCallbackScope::ItemCallbackScope(ModuleObject* item, const ItemCallbacks& callbacks)
    : item_(item) {
  item->eventCallback = callbacks.event;
  item->eventWord = 0;
  item->dataCallback = callbacks.data;
  item->dataWord = callbacks.dataWord;
  item->childIds = 0;
  item->reserved2 = 0;
  item->completionCallback = callbacks.completion;
  item->completionWord = 0;
}

ItemCallbackScope::~ItemCallbackScope() {
  item_->eventCallback = nullptr;
  item_->eventWord = 0;
  item_->dataCallback = nullptr;
  item_->dataWord = 0;
  item_->completionCallback = nullptr;
  item_->completionWord = 0;
}

}  // namespace camera
