/*
 * Turns the module's callback-driven interface into plain calls that return vectors. Each item
 * operation opens an item, lets PrepareItem fill in its callback fields, then has
 * WaitForCompletion send the command and pump idle calls. Data comes back through TakeData, which
 * appends to the vector named by the thread's sink, and the end of a command is known only from
 * the completion flag. There is one flag for the process and one sink per thread, so item
 * operations must run one after another.
 */
#include "gphoto2/module_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "camera_contract.h"
#include "modules/gphoto2/gphoto2_module.h"
#include "support/child_process.h"

namespace gphoto2_test {
namespace {

// Far more idle calls than any transfer here takes; a module that never completes fails the test
// instead of hanging it.
constexpr int kMaxIdleCalls = 100000;

int gCompleted = 0;

struct Sink {
  std::vector<unsigned char>* bytes;
  size_t* pieces;
};

Word IgnoreEvent(Word, Word, Word, Word, Word) { return 0; }
Word Completed(Word, Word) {
  gCompleted = 1;
  return 0;
}
// The first argument is the item itself, whose dataWord PrepareItem pointed at the sink. Pieces
// are appended in order of arrival, and the return value is the full count.
Word TakeData(Word item, Word, Word data, Word count, Word) {
  auto* sink = reinterpret_cast<Sink*>(reinterpret_cast<ModuleObject*>(item)->dataWord);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  sink->bytes->insert(sink->bytes->end(), bytes, bytes + count);
  if (sink->pieces != nullptr) ++*sink->pieces;
  return count;
}

Word Send(uint32_t command, const void* object, Word data) {
  return MaidEntry(command, reinterpret_cast<Word>(object), data);
}

// Each item's sink lives as long as the driver call that uses it.
thread_local Sink gSink;

}  // namespace

ModuleDriver::ModuleDriver() {
  OpenParams params{};
  params.eventCallback = &IgnoreEvent;
  module = reinterpret_cast<ModuleObject*>(Send(camera::kCommandOpenModule, &params, 0));
  if (module == nullptr || module->childIds == 0 || module->count < 1) {
    throw std::runtime_error("module without a child");
  }
  int32_t childId = 0;
  std::memcpy(&childId, reinterpret_cast<const void*>(module->childIds), sizeof childId);
  try {
    source = reinterpret_cast<ModuleObject*>(
        Send(camera::kCommandOpenSource, module, reinterpret_cast<Word>(&childId)));
  } catch (...) {
    // A constructor that throws gets no destructor call, so the module has to be closed here
    // before the exception goes on.
    Send(camera::kCommandCloseModule, module, 0);
    throw;
  }
}

ModuleDriver::~ModuleDriver() { Send(camera::kCommandCloseModule, module, 0); }

// Names and identifiers are parallel lists: the names lie back to back, each ended by a zero byte,
// while the identifiers form a plain array. After "a.jpg" the next name starts 6 bytes further on.
std::vector<Child> ModuleDriver::Children() const {
  std::vector<Child> children;
  const char* name = reinterpret_cast<const char*>(source->list);
  const auto* ids = reinterpret_cast<const int32_t*>(source->childIds);
  for (int32_t i = 0; i < source->count; ++i) {
    children.push_back({name, ids[i]});
    name += std::strlen(name) + 1;
  }
  return children;
}

ModuleObject* ModuleDriver::OpenItem(int32_t id) const {
  return reinterpret_cast<ModuleObject*>(
      Send(camera::kCommandOpenItem, source, reinterpret_cast<Word>(&id)));
}

// Preparing an item redirects the thread's single sink, so an item prepared earlier must be
// finished by then. A null sink leaves the item without a data callback, as Delete needs; null
// pieces only turns off the counting.
void ModuleDriver::PrepareItem(ModuleObject* item, std::vector<unsigned char>* sink,
                               size_t* pieces) {
  gSink = {sink, pieces};
  item->eventCallback = &IgnoreEvent;
  item->eventWord = 0;
  item->dataCallback = sink != nullptr ? &TakeData : nullptr;
  item->dataWord = sink != nullptr ? reinterpret_cast<Word>(&gSink) : 0;
  item->childIds = 0;
  item->reserved2 = 0;
  item->completionCallback = &Completed;
  item->completionWord = 0;
}

void ModuleDriver::WaitForCompletion(uint32_t command, ModuleObject* item) const {
  // The flag is cleared before the send because a command may complete inside it; clearing it
  // afterwards would lose that completion and end in the exception.
  gCompleted = 0;
  Send(command, item, 0);
  for (int i = 0; gCompleted == 0; ++i) {
    if (i == kMaxIdleCalls) throw std::runtime_error("the module never completed");
    Send(camera::kCommandIdle, module, 0);
  }
}

std::vector<unsigned char> ModuleDriver::Thumbnail(int32_t id) const {
  std::vector<unsigned char> pixels;
  ModuleObject* item = OpenItem(id);
  PrepareItem(item, &pixels, nullptr);
  auto* entries = reinterpret_cast<CapabilityEntry*>(item->list);
  for (int32_t i = 0; i < item->count; ++i) {
    if (entries[i].id != camera::kThumbnailCapability) continue;
    const double value = 12.0;
    // The value goes in as the raw bytes of a double, and the apply command must complete before
    // the thumbnail is asked for.
    std::memcpy(entries[i].value, &value, sizeof value);
    WaitForCompletion(camera::kCommandApplyCapability, item);
    WaitForCompletion(camera::kCommandSendThumbnail, item);
    return pixels;
  }
  throw std::runtime_error("no thumbnail capability");
}

std::vector<unsigned char> ModuleDriver::ImageFile(int32_t id, size_t* pieces) const {
  std::vector<unsigned char> bytes;
  ModuleObject* item = OpenItem(id);
  PrepareItem(item, &bytes, pieces);
  WaitForCompletion(camera::kCommandSendImageFile, item);
  return bytes;
}

void ModuleDriver::Delete(int32_t id) const {
  ModuleObject* item = OpenItem(id);
  PrepareItem(item, nullptr, nullptr);
  WaitForCompletion(camera::kCommandDeleteItem, item);
}

// Unlike Delete, this goes to the source rather than an item and returns as soon as Send does,
// without pumping idle.
void ModuleDriver::DeleteAll() const { Send(camera::kCommandDeleteAll, source, 0); }

// Three bytes per pixel and no padding between rows: (2, 1) starts at byte (kThumbnailWidth + 2) *
// 3. The caller keeps x and y inside the picture.
Rgb PixelAt(const std::vector<unsigned char>& rgb, int x, int y) {
  const unsigned char* p = &rgb[(static_cast<size_t>(y) * camera::kThumbnailWidth + x) * 3];
  return {p[0], p[1], p[2]};
}

bool Near(const Rgb& a, const Rgb& b) {
  for (int c = 0; c < 3; ++c) {
    // The bytes are promoted to int before subtracting, so 30 - 220 is -190 and does not wrap. A
    // difference of 40 still passes, 41 does not.
    if (std::abs(a[c] - b[c]) > 40) return false;
  }
  return true;
}

void ExpectSameIdentifiersElsewhere(const std::vector<Child>& pictures) {
  ModuleDriver reopened;
  std::vector<Child> children = reopened.Children();
  ASSERT_FALSE(children.empty()) << "no trailing child";
  // Dropping the trailing child needs a non-empty list, which the assertion above ensures by
  // returning from this helper.
  children.pop_back();
  EXPECT_EQ(children, pictures);

  testing_support::ChildProcess lister(
      testing_support::BuiltProgram("tests/gphoto2/gphoto2_list_children"), {});
  ASSERT_TRUE(lister.started());
  for (const Child& child : pictures) {
    std::ostringstream want;
    want << child.id << ' ' << child.name;
    EXPECT_TRUE(lister.WaitForLine(want.str(), 20000)) << "other process lacks " << want.str();
  }
  EXPECT_EQ(lister.Wait(), 0);
}

}  // namespace gphoto2_test
