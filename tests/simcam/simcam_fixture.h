// A fixture that drives the simulated camera module through MaidEntry, the way the plug-in does:
// callbacks that collect what the module sends, and helpers for the common command sequences.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modules/simcam/simcam_control.h"
#include "support/temp_folder.h"

namespace simcam_testing {

using namespace camera;

inline Word AsWord(const void* address) { return reinterpret_cast<Word>(address); }

// What a data callback received; the item's data word points at it.
struct Received {
  std::vector<unsigned char> bytes;
  std::vector<size_t> pieces;
  std::vector<Word> items;  // the item address each piece came with
  // Called at each piece, from inside the module.
  void (*onPiece)(Received&) = nullptr;
};

inline Word CollectData(Word item, Word, Word data, Word byteCount, Word) {
  auto* received = reinterpret_cast<Received*>(reinterpret_cast<ModuleObject*>(item)->dataWord);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  received->bytes.insert(received->bytes.end(), bytes, bytes + byteCount);
  received->pieces.push_back(byteCount);
  received->items.push_back(item);
  if (received->onPiece != nullptr) received->onPiece(*received);
  return byteCount;
}

inline Word CountCall(Word word, Word) {
  ++*reinterpret_cast<int*>(word);
  return 0;
}

inline Word CountEvent(Word word, Word, Word, Word, Word) {
  ++*reinterpret_cast<int*>(word);
  return 0;
}

inline std::vector<unsigned char> Bytes(size_t count, unsigned seed) {
  std::vector<unsigned char> bytes(count);
  for (size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<unsigned char>(i * 7 + seed * 31 + i / 251);
  return bytes;
}

// Sets environment variables for one test and puts them back afterwards.
class ScopedVariable {
public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

class SimcamTest : public ::testing::Test {
protected:
  void SetUp() override { SimcamReset(); }
  void TearDown() override {
    while (SimcamIsOpen()) Close();
    SimcamReset();
  }

  void Open() {
    OpenParams params{};
    params.eventCallback = &CountEvent;
    params.eventWord = AsWord(&events);
    module = reinterpret_cast<ModuleObject*>(MaidEntry(kCommandOpenModule, AsWord(&params), 0));
    ASSERT_NE(module, nullptr);
    int32_t child = 0;
    source = reinterpret_cast<ModuleObject*>(
        MaidEntry(kCommandOpenSource, AsWord(module), AsWord(&child)));
  }
  void Close() { MaidEntry(kCommandCloseModule, AsWord(module), 0); }

  ModuleObject* OpenItem(int32_t id) {
    return reinterpret_cast<ModuleObject*>(
        MaidEntry(kCommandOpenItem, AsWord(source), AsWord(&id)));
  }
  void Install(ModuleObject* item) {
    item->dataCallback = &CollectData;
    item->dataWord = AsWord(&received);
    item->completionCallback = &CountCall;
    item->completionWord = AsWord(&completions);
  }
  void Idle() { MaidEntry(kCommandIdle, AsWord(module), 0); }
  // Sends the command, then idles until the completion callback ran: the idle calls it took, 0
  // when it completed within the command, -1 when it had not after `limit` idle calls.
  int Run(uint32_t command, ModuleObject* item, int limit = 100000) {
    const int before = completions;
    MaidEntry(command, AsWord(item), 0);
    if (completions != before) return 0;
    for (int idles = 1; idles <= limit; ++idles) {
      Idle();
      if (completions != before) return idles;
    }
    return -1;
  }

  std::vector<std::string> SourceNames() const {
    std::vector<std::string> names;
    const char* at = reinterpret_cast<const char*>(source->list);
    for (int32_t i = 0; i < source->count; ++i) {
      names.emplace_back(at);
      at += names.back().size() + 1;
    }
    return names;
  }
  std::vector<int32_t> SourceIds() const {
    const auto* ids = reinterpret_cast<const int32_t*>(source->childIds);
    return std::vector<int32_t>(ids, ids + source->count);
  }

  testing_support::TempFolder folder;
  // This test's sessions meet no other program's.
  ScopedVariable sessionFile{"SIMCAM_SESSION_FILE", folder.Join("sessions").c_str()};
  ScopedVariable card{"SIMCAM_CARD", nullptr};
  ModuleObject* module = nullptr;
  ModuleObject* source = nullptr;
  int events = 0;
  int completions = 0;
  Received received;
};

// The simulated camera serving a folder of this test's as its card.
class SimcamCardFolderTest : public SimcamTest {
protected:
  void SetUp() override {
    SimcamTest::SetUp();
    std::filesystem::create_directory(cardPath);
  }

  void UseCard() {
    ASSERT_EQ(SimcamUseCardFolder(cardPath.string().c_str()), 1);
    Open();
    ASSERT_NE(source, nullptr);
  }
  // The pictures as the source lists them: name to ID.
  std::map<std::string, int32_t> Listed() const {
    std::vector<std::string> names = SourceNames();
    std::vector<int32_t> ids = SourceIds();
    std::map<std::string, int32_t> listed;
    for (size_t i = 0; i + 1 < names.size(); ++i) listed[names[i]] = ids[i];
    return listed;
  }

  std::filesystem::path cardPath = std::filesystem::path(folder.path()) / "card";
};

}  // namespace simcam_testing
