// The simulated camera module driven directly through MaidEntry, the way the plug-in drives it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simcam/simcam_fixture.h"
#include "support/child_process.h"

namespace {

using namespace simcam_testing;

// Checks the loaded module from two sides: the dynamic loader must know it by its module name, and
// nm must list no dynamic symbol other than MaidEntry and names that begin with Simcam.
TEST_F(SimcamTest, LoadsUnderTheModuleNameAndExportsOnlyItsInterface) {
#if defined(_WIN32)
  // The ELF loader's view of the module; the Windows build checks its DLLs' export tables itself.
  GTEST_SKIP() << "ELF only";
#endif
  // RTLD_NOLOAD loads nothing. It yields a handle only if an object is already resident under that
  // name, so null means the test program is linked to a module known by another name.
  void* loaded = dlopen("e300.dll", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr) << "the linked module is not known under its module name";
  EXPECT_EQ(dlsym(loaded, "MaidEntry"), reinterpret_cast<void*>(&MaidEntry));
  // Gives back only the reference dlopen took; the module stays loaded because the test program
  // itself is linked to it.
  dlclose(loaded);

  Dl_info info{};
  // dladdr reports failure as 0, not as a negative value. On success dli_fname holds the path of
  // the file that contains MaidEntry, which is what nm is run on.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&MaidEntry), &info), 0);
  const std::string command = std::string("nm -D --defined-only '") + info.dli_fname + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    // nm prints the name last on its line, so the text after the last space is the symbol. A line
    // without a space is kept whole, because npos + 1 wraps to 0.
    symbols.push_back(text.substr(text.rfind(' ') + 1));
  }
  // pclose gives the exit status of the command. Without this check a failed nm could leave a
  // short list that passes the loop below.
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_FALSE(symbols.empty());
  for (const std::string& symbol : symbols) {
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_TRUE(symbol == "MaidEntry" || symbol.rfind("Simcam", 0) == 0) << symbol;
  }
}

TEST_F(SimcamTest, OpenReportsTheModuleChildrenAndCallsTheEventOnce) {
  const int32_t two[] = {42, 43};
  struct Case {
    const char* what;
    bool set;
    int32_t count;
    const int32_t* ids;
    size_t idCount;
    int32_t firstId;   // what a caller reading the first element finds
    bool sourceOpens;  // for that first element
  };
  // The last two rows differ in the pointer: "no array" passes null and expects a zero childIds,
  // while "count without IDs" passes a real pointer with zero entries and expects an array whose
  // first element reads 0.
  const Case cases[] = {
      {"default", false, 1, nullptr, 0, 0, true},
      {"two children", true, 2, two, 2, 42, true},
      {"no array", true, 1, nullptr, 0, 0, false},
      {"count without IDs", true, 3, two, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    // The fixture's counter runs on from one case to the next, so it is cleared here to let each
    // pass expect exactly one event.
    events = 0;
    // The default row skips the setter and so tests the state SimcamReset leaves: one child with
    // ID 0, which opens the source.
    if (c.set) SimcamSetModuleChildren(c.count, c.ids, c.idCount);
    Open();
    EXPECT_TRUE(SimcamIsOpen());
    EXPECT_EQ(SimcamOpenCount(), 1u);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(module->count, c.count);
    if (c.set && c.ids == nullptr) {
      EXPECT_EQ(module->childIds, 0u);
    } else {
      ASSERT_NE(module->childIds, 0u);
      const auto* ids = reinterpret_cast<const int32_t*>(module->childIds);
      EXPECT_EQ(ids[0], c.firstId);
      for (size_t i = 0; i < c.idCount; ++i) EXPECT_EQ(ids[i], c.ids[i]);
    }
    // The first child opens the source; a child the module does not list opens nothing.
    int32_t child = c.firstId;
    // The ID is passed by address. ID 0 opens the source in the default row only; in the last two
    // rows the caller reads the same 0, but the module does not list it and the result is null.
    Word opened = MaidEntry(kCommandOpenSource, AsWord(module), AsWord(&child));
    EXPECT_EQ(opened != 0, c.sourceOpens);
    int32_t unlisted = 12345;
    EXPECT_EQ(MaidEntry(kCommandOpenSource, AsWord(module), AsWord(&unlisted)), 0u);
    Close();
    EXPECT_FALSE(SimcamIsOpen());
    EXPECT_EQ(SimcamCloseCount(), 1u);
    // Still one: neither opening the source nor closing the module calls the event again.
    EXPECT_EQ(events, 1);
  }
}

TEST_F(SimcamTest, SourceListsThePicturesInCardOrderThenAFolder) {
  SimcamAddPicture(7, "A.JPG", nullptr, nullptr, 0);
  // The negative ID between two positive ones shows that the order is that of adding, not of
  // sorting, and that negative IDs are valid.
  SimcamAddPicture(-9, "B.JPG", nullptr, nullptr, 0);
  SimcamAddPicture(11, "C.JPG", nullptr, nullptr, 0);
  Open();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"A.JPG", "B.JPG", "C.JPG", "DCIM"}));
  std::vector<int32_t> ids = SourceIds();
  ASSERT_EQ(ids.size(), 4u);
  // Only the three picture IDs are compared, so the test leaves the folder's own ID open.
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 3), (std::vector<int32_t>{7, -9, 11}));

  // The plug-in keeps the source it got at open: pictures added later show up in it.
  SimcamAddPicture(12, "D.JPG", nullptr, nullptr, 0);
  // D.JPG goes in before DCIM: the folder stays last however late a picture is added.
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"A.JPG", "B.JPG", "C.JPG", "D.JPG", "DCIM"}));
  int32_t child = 0;
  // Opening the source a second time returns the same object, so a pointer kept from the first
  // open stays current.
  EXPECT_EQ(MaidEntry(kCommandOpenSource, AsWord(module), AsWord(&child)), AsWord(source));
}

// Runs the same steps with deletes carried out and with deletes ignored. In both modes the
// commands return and complete alike; only the card and the source's count tell them apart.
TEST_F(SimcamTest, DeletionsChangeTheCardAndTheSameSourceObject) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "deletes ignored" : "deletes carried out");
    SimcamReset();
    SimcamSetDeletesIgnored(ignored ? 1 : 0);
    SimcamAddPicture(7, "A.JPG", nullptr, nullptr, 0);
    SimcamAddPicture(-9, "B.JPG", nullptr, nullptr, 0);
    SimcamAddPicture(11, "C.JPG", nullptr, nullptr, 0);
    Open();
    ModuleObject* item = OpenItem(-9);
    item->completionCallback = &CountCall;
    item->completionWord = AsWord(&completions);

    // Asynchronous: the picture goes when the completion comes.
    MaidEntry(kCommandDeleteItem, AsWord(item), 0);
    EXPECT_TRUE(SimcamHasPicture(-9));
    // Three pictures and the folder make 4, and the count has not moved yet because the command
    // alone removes nothing.
    EXPECT_EQ(source->count, 4);
    const int before = completions;
    // The limit of 100 turns a missing completion into a failed check below instead of an endless
    // loop.
    for (int idle = 0; idle < 100 && completions == before; ++idle) Idle();
    // The completion comes even when the delete is ignored, so a caller cannot take it as proof
    // that the picture is gone.
    EXPECT_EQ(completions, before + 1);
    EXPECT_EQ(SimcamHasPicture(-9) != 0, ignored);
    EXPECT_EQ(source->count, ignored ? 4 : 3);
    if (!ignored) {
      EXPECT_EQ(SourceNames(), (std::vector<std::string>{"A.JPG", "C.JPG", "DCIM"}));
    }

    // Done on return, without idle calls.
    MaidEntry(kCommandDeleteAll, AsWord(source), 0);
    EXPECT_EQ(SimcamPictureCount(), ignored ? 3u : 0u);
    // Delete-all leaves the folder, hence 1 and not 0. With deletes ignored, all three pictures
    // and the folder remain.
    EXPECT_EQ(source->count, ignored ? 4 : 1);
    Close();
  }
}

// Raw children are handed out as given, with no check that the count fits the lists: the rows
// claim 3, 5 and 0 children while the lists hold two names and two IDs.
TEST_F(SimcamTest, RawChildrenReplaceTheListsUntilCleared) {
  const char names[] = "X\0Y\0";
  const int32_t ids[] = {5, 6};
  struct Case {
    const char* what;
    int32_t count;
    bool withNames;
    bool withIds;
  };
  const Case cases[] = {
      {"both lists", 3, true, true}, {"no names", 5, false, true}, {"no IDs", 0, true, false}};
  SimcamAddPicture(1, "ONE.JPG", nullptr, nullptr, 0);
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // sizeof counts the terminator the compiler adds to the literal, so one is taken off: the list
    // is the 4 bytes X, 0, Y, 0.
    SimcamSetRawChildren(c.count, c.withNames ? names : nullptr, sizeof names - 1,
                         c.withIds ? ids : nullptr, 2);
    EXPECT_EQ(source->count, c.count);
    if (c.withNames) {
      ASSERT_NE(source->list, 0u);
      EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(source->list), names, sizeof names - 1),
                0);
    } else {
      EXPECT_EQ(source->list, 0u);
    }
    if (c.withIds) {
      ASSERT_NE(source->childIds, 0u);
      // Reads the second ID, which shows that the array was taken over beyond its first element.
      EXPECT_EQ(reinterpret_cast<const int32_t*>(source->childIds)[1], 6);
    } else {
      EXPECT_EQ(source->childIds, 0u);
    }
  }
  SimcamClearRawChildren();
  // The card was not touched by the raw lists: clearing them brings back the picture added before,
  // in the same open source.
  EXPECT_EQ(SourceNames(), (std::vector<std::string>{"ONE.JPG", "DCIM"}));
}

TEST_F(SimcamTest, ItemsAreFreshObjectsWithTheirCapabilityEntries) {
  struct Case {
    int offered;
    uint32_t entries;
    int32_t countExpected;
  };
  // The expected count is the larger of the two settings: offered 1 with 0 entries still gives 1,
  // since the thumbnail entry needs a place, and offered 0 with 2 entries gives 2 entries of which
  // none is the thumbnail's.
  const Case cases[] = {{1, 3, 3}, {1, 1, 1}, {1, 0, 1}, {0, 2, 2}, {0, 0, 0}};
  SimcamAddPicture(3, "C.JPG", nullptr, nullptr, 0);
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offered " << c.offered << ", entries " << c.entries);
    SimcamSetCapabilityOffered(c.offered, c.entries);
    const size_t liveBefore = SimcamLiveItems();
    ModuleObject* item = OpenItem(3);
    ModuleObject* again = OpenItem(3);
    ASSERT_NE(item, nullptr);
    // Opening one picture twice gives two separate objects, so callbacks set on one item do not
    // show up on the other.
    EXPECT_NE(item, again);
    EXPECT_EQ(SimcamLiveItems(), liveBefore + 2);
    EXPECT_EQ(SimcamLastItemId(), 3);
    EXPECT_EQ(item->dataCallback, nullptr);
    EXPECT_EQ(item->completionCallback, nullptr);
    ASSERT_EQ(item->count, c.countExpected);
    const auto* entries = reinterpret_cast<const CapabilityEntry*>(item->list);
    int found = 0;
    // Each comparison adds 0 or 1, so found also catches a duplicate thumbnail entry. With a count
    // of 0 the loop never reads the list.
    for (int32_t i = 0; i < item->count; ++i) found += entries[i].id == kThumbnailCapability;
    EXPECT_EQ(found, c.offered);
  }
  Close();
  // No item was closed on its own: the module's close frees all ten that the five cases opened.
  EXPECT_EQ(SimcamLiveItems(), 0u);
}

TEST_F(SimcamTest, UnknownPictureGivesAnItemWhoseTransfersRaise) {
  SimcamAddPicture(1, "ONE.JPG", nullptr, nullptr, 0);
  Open();
  ModuleObject* item = OpenItem(999);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(SimcamLastItemId(), 999);
  // The callbacks are installed first, so the empty results below show that a refused transfer
  // leaves nothing behind for later idle calls to deliver.
  Install(item);
  EXPECT_THROW(MaidEntry(kCommandSendThumbnail, AsWord(item), 0), std::runtime_error);
  EXPECT_THROW(MaidEntry(kCommandSendImageFile, AsWord(item), 0), std::runtime_error);
  for (int idle = 0; idle < 10; ++idle) Idle();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(received.bytes.empty());

  // Switches to the other way of reporting an unknown picture, null at the item open. Pictures on
  // the card still open as before.
  SimcamSetMissingItemIsNull(1);
  EXPECT_EQ(OpenItem(999), nullptr);
  EXPECT_NE(OpenItem(1), nullptr);
  // Several items opened on one thread count as no overlap.
  EXPECT_EQ(SimcamOverlaps(), 0u);
}

TEST_F(SimcamTest, CapabilityValueIsReadWhenItsCommandArrives) {
  struct Case {
    const char* what;
    std::optional<double> before;
    std::optional<double> after;
    int writtenExpected;
    double valueExpected;
  };
  // "Written late" puts in 12.0, sends the command, then writes 3.0, and 12.0 must be reported.
  // "Written too late" has nothing in place when the command arrives, so the later 3.0 counts as
  // not written.
  const Case cases[] = {
      {"written", 12.0, std::nullopt, 1, 12.0},
      {"not written", std::nullopt, std::nullopt, 0, 0.0},
      {"written late", 12.0, 3.0, 1, 12.0},
      {"written too late", std::nullopt, 3.0, 0, 0.0},
  };
  SimcamAddPicture(4, "D.JPG", nullptr, nullptr, 0);
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh item for each case keeps a value written in an earlier pass out of this one.
    ModuleObject* item = OpenItem(4);
    Install(item);
    auto* entries = reinterpret_cast<CapabilityEntry*>(item->list);
    // The thumbnail's entry is expected in the last place; the assertion below stops the test
    // before it writes into some other entry.
    CapabilityEntry* capability = &entries[item->count - 1];
    ASSERT_EQ(capability->id, kThumbnailCapability);
    if (c.before) std::memcpy(capability->value, &*c.before, sizeof(double));
    const int before = completions;
    MaidEntry(kCommandApplyCapability, AsWord(item), 0);
    // Overwrites the value after the command has returned but before the idle call. If the module
    // read it on completion, the "written late" row would see 3.0.
    if (c.after) std::memcpy(capability->value, &*c.after, sizeof(double));
    EXPECT_EQ(SimcamCapabilityWritten(), c.writtenExpected);
    EXPECT_EQ(SimcamCapabilityValue(), c.valueExpected);
    // Completed by a later idle call, never within the command itself.
    EXPECT_EQ(completions, before);
    Idle();
    EXPECT_EQ(completions, before + 1);
  }
}

// Checks the bytes, how they are cut into pieces, and the exact number of idle calls, which
// follows from piece size, pieces per idle call and completion delay.
TEST_F(SimcamTest, TransfersArriveInPiecesOverIdleCallsThenComplete) {
  struct Case {
    const char* what;
    uint32_t command;
    size_t imageBytes;
    size_t pieceSize;
    uint32_t piecesPerIdle;
    uint32_t delay;
  };
  const Case cases[] = {
      {"thumbnail, defaults", kCommandSendThumbnail, 0, 4096, 1, 1},
      {"thumbnail in one piece", kCommandSendThumbnail, 0, 30000, 1, 2},
      {"image, three pieces an idle", kCommandSendImageFile, 10000, 1000, 3, 0},
      {"image of one byte", kCommandSendImageFile, 1, 7, 100, 5},
      {"empty image", kCommandSendImageFile, 0, 4096, 1, 0},
      {"empty image, delayed", kCommandSendImageFile, 0, 4096, 1, 3},
  };
  const std::vector<unsigned char> thumbnail = Bytes(kSimcamThumbnailBytes, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    const std::vector<unsigned char> image = Bytes(c.imageBytes, 2);
    SimcamAddPicture(21, "U.JPG", thumbnail.data(), image.data(), image.size());
    SimcamSetPieceSize(c.pieceSize);
    SimcamSetPiecesPerIdle(c.piecesPerIdle);
    SimcamSetCompletionDelay(c.delay);
    Open();
    // The collected bytes would otherwise add up from case to case.
    received = {};
    ModuleObject* item = OpenItem(21);
    Install(item);

    const int idles = Run(c.command, item);
    const std::vector<unsigned char>& expected =
        c.command == kCommandSendThumbnail ? thumbnail : image;
    EXPECT_EQ(received.bytes, expected);
    // Rounds up, so a short last piece counts as one: 10000 bytes in pieces of 1000 make 10, 1
    // byte in pieces of 7 makes 1, and an empty image makes 0.
    const size_t pieces = (expected.size() + c.pieceSize - 1) / c.pieceSize;
    EXPECT_EQ(received.pieces.size(), pieces);
    for (size_t piece : received.pieces) EXPECT_LE(piece, c.pieceSize);
    for (Word from : received.items) EXPECT_EQ(from, AsWord(item));
    // Also rounded up: 10 pieces at 3 an idle call need 4 calls, the last of which carries a
    // single piece.
    const int lastPieceIdle = static_cast<int>((pieces + c.piecesPerIdle - 1) / c.piecesPerIdle);
    // The delay counts from the last piece: one byte with a delay of 5 completes on idle call 6.
    // An empty image with no delay works out at 0, but completion needs an idle call, so the least
    // is 1.
    EXPECT_EQ(idles, std::max(lastPieceIdle + static_cast<int>(c.delay), 1));
    // Data and completion callbacks may run only while a MaidEntry call is in progress, so a
    // caller need not expect them at other times.
    EXPECT_EQ(SimcamCallbacksOutsideEntry(), 0u);
    Close();
  }
}

TEST_F(SimcamTest, ThumbnailSizeAndDefaultPattern) {
  const std::vector<unsigned char> thumbnail = Bytes(kSimcamThumbnailBytes, 3);
  SimcamAddPicture(1, "ONE.JPG", thumbnail.data(), nullptr, 0);
  SimcamAddPicture(2, "TWO.JPG", nullptr, nullptr, 0);
  SimcamAddPicture(3, "THREE.JPG", nullptr, nullptr, 0);
  // Larger than the 30000 bytes asked for below, so each thumbnail fits into one piece and the
  // test is about content alone.
  SimcamSetPieceSize(1 << 20);
  Open();
  // Each fetch opens a new item and clears what was received, so the result holds one transfer
  // only.
  auto fetch = [&](int32_t id) {
    received = {};
    ModuleObject* item = OpenItem(id);
    Install(item);
    EXPECT_GT(Run(kCommandSendThumbnail, item), 0);
    return received.bytes;
  };

  // More bytes than a thumbnail repeat it; fewer cut it short.
  SimcamSetThumbnailBytes(30000);
  std::vector<unsigned char> longer = fetch(1);
  ASSERT_EQ(longer.size(), 30000u);
  for (size_t i = 0; i < longer.size(); ++i) {
    ASSERT_EQ(longer[i], thumbnail[i % thumbnail.size()]) << i;
  }
  SimcamSetThumbnailBytes(100);
  EXPECT_EQ(fetch(1), std::vector<unsigned char>(thumbnail.begin(), thumbnail.begin() + 100));

  // Without one of its own, a picture's thumbnail is a pattern that differs from picture to
  // picture and within itself.
  SimcamSetThumbnailBytes(kSimcamThumbnailBytes);
  const std::vector<unsigned char> two = fetch(2);
  const std::vector<unsigned char> three = fetch(3);
  ASSERT_EQ(two.size(), static_cast<size_t>(kSimcamThumbnailBytes));
  EXPECT_NE(two, three);
  // Compares the first three bytes with the last three: a thumbnail filled with one repeated value
  // would fail here.
  EXPECT_NE(std::vector<unsigned char>(two.begin(), two.begin() + 3),
            std::vector<unsigned char>(two.end() - 3, two.end()));
}

TEST_F(SimcamTest, MissingCallbacksAreNotCalled) {
  const std::vector<unsigned char> image = Bytes(9000, 4);
  SimcamAddPicture(5, "E.JPG", nullptr, image.data(), image.size());
  Open();
  // Completion without a data callback.
  ModuleObject* quiet = OpenItem(5);
  quiet->completionCallback = &CountCall;
  quiet->completionWord = AsWord(&completions);
  // A result above zero means the transfer completed, so a missing data callback does not hold it
  // up.
  EXPECT_GT(Run(kCommandSendImageFile, quiet), 0);
  // Data without a completion callback: every byte still arrives.
  ModuleObject* dataOnly = OpenItem(5);
  dataOnly->dataCallback = &CollectData;
  dataOnly->dataWord = AsWord(&received);
  MaidEntry(kCommandSendImageFile, AsWord(dataOnly), 0);
  // There is no completion to wait for, so the test makes a fixed number of idle calls and then
  // looks at the bytes.
  for (int idle = 0; idle < 10; ++idle) Idle();
  EXPECT_EQ(received.bytes, image);
  // This one completion belongs to the first item; the second has no callback that could count.
  EXPECT_EQ(completions, 1);
}

TEST_F(SimcamTest, RecordsTheItemFieldsWhenAnOperationStarts) {
  SimcamAddPicture(6, "F.JPG", nullptr, nullptr, 0);
  Open();
  // The delete has to be last: it takes picture 6 off the card, and each pass opens that picture
  // again.
  for (uint32_t command : {kCommandApplyCapability, kCommandSendThumbnail, kCommandSendImageFile,
                           kCommandDeleteItem}) {
    SCOPED_TRACE(command);
    ModuleObject* item = OpenItem(6);
    Install(item);
    // A different value in each pass, so a record left over from the command before cannot pass
    // the check.
    item->eventWord = command;
    MaidEntry(command, AsWord(item), 0);
    item->dataCallback = nullptr;  // changed afterwards: the record keeps what was there
    const ModuleObject state = SimcamLastItemState();
    EXPECT_EQ(state.dataCallback, &CollectData);
    EXPECT_EQ(state.dataWord, AsWord(&received));
    EXPECT_EQ(state.completionCallback, &CountCall);
    EXPECT_EQ(state.completionWord, AsWord(&completions));
    EXPECT_EQ(state.eventWord, command);
    EXPECT_EQ(state.list, item->list);
    // The transfer is still pending, so the callback goes back in before the idle calls that
    // finish the operation and leave the next pass a clean start.
    item->dataCallback = &CollectData;
    for (int idle = 0; idle < 20; ++idle) Idle();
  }
}

TEST_F(SimcamTest, FaultsRaiseAtTheChosenCallOrCommand) {
  struct Case {
    const char* what;
    bool atCall;  // else on the idle command
    int persistent;
    std::vector<bool> raises;  // for the next idle calls
  };
  // Each list gives the outcome of successive idle calls. "Second call on" expects the first to
  // pass and the following three to raise; "idle, once" raises on the first and is then used up.
  const Case cases[] = {
      {"second call, once", true, 0, {false, true, false, false}},
      {"second call on", true, 1, {false, true, true, true}},
      {"idle, once", false, 0, {true, false, false}},
      {"idle, always", false, 1, {true, true, true}},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.atCall) {
      // The 2 counts from this point, not from the module's first call: the open and the earlier
      // cases have already made calls, yet the second idle below is the one that raises.
      SimcamFailAtCall(2, c.persistent);
    } else {
      SimcamFailOnCommand(kCommandIdle, c.persistent);
    }
    const uint64_t calls = SimcamEntryCalls();
    for (bool raises : c.raises) {
      if (raises) {
        EXPECT_THROW(Idle(), std::runtime_error);
      } else {
        EXPECT_NO_THROW(Idle());
      }
    }
    // A call that raised still counts.
    EXPECT_EQ(SimcamEntryCalls(), calls + c.raises.size());
    // A persistent fault would otherwise go on into the next case; the idle call after it shows
    // that it is gone.
    SimcamClearFaults();
    EXPECT_NO_THROW(Idle());
  }
}

TEST_F(SimcamTest, FaultDuringATransferEndsIt) {
  const std::vector<unsigned char> image = Bytes(5000, 5);
  SimcamAddPicture(8, "H.JPG", nullptr, image.data(), image.size());
  SimcamSetPieceSize(1000);
  Open();
  ModuleObject* item = OpenItem(8);
  Install(item);
  MaidEntry(kCommandSendImageFile, AsWord(item), 0);
  Idle();
  // Set after one idle call has delivered the first 1000 of 5000 bytes, so the fault strikes
  // partway. The raising call delivers nothing, which is why the total stays at 1000.
  SimcamFailOnCommand(kCommandIdle, 0);
  EXPECT_THROW(Idle(), std::runtime_error);
  // The caller gave up on it: nothing more arrives for that item.
  for (int idle = 0; idle < 20; ++idle) Idle();
  EXPECT_EQ(received.bytes.size(), 1000u);
  EXPECT_EQ(completions, 0);

  // The next transfer runs normally.
  received = {};
  ModuleObject* next = OpenItem(8);
  Install(next);
  EXPECT_GT(Run(kCommandSendImageFile, next), 0);
  EXPECT_EQ(received.bytes, image);
}

TEST_F(SimcamTest, NeverCompleteIdlesOnUntilTurnedOff) {
  const std::vector<unsigned char> image = Bytes(3000, 6);
  SimcamAddPicture(9, "I.JPG", nullptr, image.data(), image.size());
  Open();
  SimcamSetNeverComplete(1);
  ModuleObject* item = OpenItem(9);
  Install(item);
  // Run gives -1 when no completion comes within its limit, here 1000 idle calls. The data is not
  // held back, only the completion.
  EXPECT_EQ(Run(kCommandSendImageFile, item, 1000), -1);
  EXPECT_EQ(received.bytes, image);
  SimcamSetNeverComplete(0);
  // The transfer stayed pending all along, so a single idle call completes it once the setting is
  // off.
  Idle();
  EXPECT_EQ(completions, 1);
}

// A camera that hangs on one picture sends that transfer's first bytes and then idles on without
// data or completion, by the control call or by the picture's name in the environment, while the
// other pictures' transfers run.
TEST_F(SimcamTest, StalledTransferSendsItsFirstBytesThenHangsWhileOthersRun) {
  const std::vector<unsigned char> image = Bytes(5000, 7);
  const std::vector<unsigned char> other = Bytes(3000, 8);
  struct Case {
    const char* what;
    const char* variable;  // null: by the control call
    uint32_t command;
    size_t bytesFirst;
    size_t received;
  };
  // In the rows with a variable, bytesFirst is not used. The partway row expects 1000 bytes, which
  // equals the piece size set in the loop; the 9000 row shows that a limit beyond the image stops
  // at its 5000 bytes.
  const Case cases[] = {
      {"image, nothing", nullptr, kCommandSendImageFile, 0, 0},
      {"image, part of a piece", nullptr, kCommandSendImageFile, 1500, 1500},
      {"image, all of it but no completion", nullptr, kCommandSendImageFile, 5000, 5000},
      {"image, more than it has, so all of it but no completion", nullptr, kCommandSendImageFile,
       9000, 5000},
      {"thumbnail, some pixels", nullptr, kCommandSendThumbnail, 100, 100},
      {"SIMCAM_STALL_IMAGE", "SIMCAM_STALL_IMAGE", kCommandSendImageFile, 0, 0},
      {"SIMCAM_STALL_IMAGE_PARTWAY", "SIMCAM_STALL_IMAGE_PARTWAY", kCommandSendImageFile, 0, 1000},
      {"SIMCAM_STALL_THUMBNAIL", "SIMCAM_STALL_THUMBNAIL", kCommandSendThumbnail, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimcamReset();
    SimcamSetPieceSize(1000);
    SimcamAddPicture(8, "H.JPG", nullptr, image.data(), image.size());
    SimcamAddPicture(9, "I.JPG", nullptr, other.data(), other.size());
    ScopedVariable named(c.variable != nullptr ? c.variable : "SIMCAM_STALL_IMAGE",
                         c.variable != nullptr ? "H.JPG" : nullptr);
    // The control call names the picture by ID, the variables by name: both mean picture 8, H.JPG.
    if (c.variable == nullptr) SimcamStallTransfer(8, c.command, c.bytesFirst);
    Open();
    received = {};
    // The good transfer at the end of the previous pass has completed and counted, so the counter
    // starts again at 0.
    completions = 0;
    ModuleObject* item = OpenItem(8);
    Install(item);
    EXPECT_EQ(Run(c.command, item, 200), -1);
    EXPECT_EQ(received.bytes.size(), c.received);
    EXPECT_EQ(completions, 0);

    received = {};
    // Picture 8's transfer has not completed when this one starts. It must neither block picture 9
    // nor mix its bytes into what is received here.
    ModuleObject* next = OpenItem(9);
    Install(next);
    EXPECT_GT(Run(kCommandSendImageFile, next), 0);
    EXPECT_EQ(received.bytes, other);
    Close();
  }
}

TEST_F(SimcamTest, CountersFollowTheCommandsUntilReset) {
  SimcamAddPicture(10, "J.JPG", nullptr, nullptr, 0);
  Open();
  ModuleObject* item = OpenItem(10);
  Install(item);
  Run(kCommandSendThumbnail, item);
  EXPECT_EQ(SimcamCommandCount(kCommandOpenModule), 1u);
  EXPECT_EQ(SimcamCommandCount(kCommandOpenItem), 1u);
  EXPECT_EQ(SimcamCommandCount(kCommandSendThumbnail), 1u);
  const uint64_t idles = SimcamCommandCount(kCommandIdle);
  EXPECT_GT(idles, 0u);
  // The 4 are the calls other than idle: open module, open source, open item and send thumbnail.
  EXPECT_EQ(SimcamEntryCalls(), 4 + idles);
  EXPECT_EQ(SimcamLastObject(kCommandOpenItem), AsWord(source));
  EXPECT_NE(SimcamLastData(kCommandOpenItem), 0u);
  EXPECT_EQ(SimcamLastObject(kCommandSendThumbnail), AsWord(item));
  EXPECT_EQ(SimcamLastObject(kCommandIdle), AsWord(module));
  EXPECT_EQ(SimcamCommandCount(kCommandDeleteAll), 0u);

  // A reset keeps the open module working.
  SimcamReset();
  EXPECT_EQ(SimcamEntryCalls(), 0u);
  EXPECT_EQ(SimcamCommandCount(kCommandIdle), 0u);
  EXPECT_EQ(SimcamOpenCount(), 0u);
  EXPECT_EQ(SimcamLastItemId(), 0);
  EXPECT_TRUE(SimcamIsOpen());
  EXPECT_NO_THROW(Idle());
  // The reset also empties the card, and the source that is still open shows it at once: only the
  // folder is left.
  EXPECT_EQ(source->count, 1);
}

TEST_F(SimcamTest, CommandsRaiseOnObjectsNotTheirOwn) {
  SimcamAddPicture(11, "K.JPG", nullptr, nullptr, 0);
  Open();
  ModuleObject* item = OpenItem(11);
  // A valid ID, so in the row that opens an item on the module the object is the only thing wrong.
  int32_t id = 11;
  struct Case {
    const char* what;
    uint32_t command;
    Word object;
    Word data;
  };
  const Case cases[] = {
      {"idle on the source", kCommandIdle, AsWord(source), 0},
      {"item open on the module", kCommandOpenItem, AsWord(module), AsWord(&id)},
      {"item open without an ID", kCommandOpenItem, AsWord(source), 0},
      {"transfer on the source", kCommandSendImageFile, AsWord(source), 0},
      {"delete-all on an item", kCommandDeleteAll, AsWord(item), 0},
      {"close on an item", kCommandCloseModule, AsWord(item), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(MaidEntry(c.command, c.object, c.data), std::runtime_error);
  }
  // The refused close on an item must not have closed the module.
  EXPECT_TRUE(SimcamIsOpen());
  Close();
  // After the last close the module object is refused as well, for a second close as for an idle
  // call.
  EXPECT_THROW(MaidEntry(kCommandIdle, AsWord(module), 0), std::runtime_error);
  EXPECT_THROW(MaidEntry(kCommandCloseModule, AsWord(module), 0), std::runtime_error);
}

TEST_F(SimcamTest, OpensNestAndTheLastCloseFreesEverything) {
  SimcamAddPicture(12, "L.JPG", nullptr, nullptr, 0);
  Open();
  ModuleObject* first = module;
  Open();
  EXPECT_EQ(module, first);
  EXPECT_EQ(SimcamOpenCount(), 2u);
  OpenItem(12);
  Close();
  EXPECT_TRUE(SimcamIsOpen());
  // The inner close only takes back one open; the item opened in between lives until the last one.
  EXPECT_EQ(SimcamLiveItems(), 1u);
  Close();
  EXPECT_FALSE(SimcamIsOpen());
  EXPECT_EQ(SimcamLiveItems(), 0u);
  EXPECT_EQ(SimcamCloseCount(), 2u);
}

// One image download from item open to completion, as one camera operation does it.
void Download(ModuleObject* module, ModuleObject* source, int32_t id) {
  auto* item =
      reinterpret_cast<ModuleObject*>(MaidEntry(kCommandOpenItem, AsWord(source), AsWord(&id)));
  int done = 0;
  item->completionCallback = &CountCall;
  item->completionWord = AsWord(&done);
  MaidEntry(kCommandSendImageFile, AsWord(item), 0);
  // The limit makes a transfer that hangs fail the check below instead of blocking the test.
  for (int idle = 0; idle < 1000 && done == 0; ++idle) {
    MaidEntry(kCommandIdle, AsWord(module), 0);
  }
  EXPECT_EQ(done, 1);
}

TEST_F(SimcamTest, SessionsOfTwoThreadsAreCountedOnlyWhenTheyOverlap) {
  const std::vector<unsigned char> image = Bytes(20000, 7);
  SimcamAddPicture(13, "M.JPG", nullptr, image.data(), image.size());
  Open();

  // One after the other: no overlap.
  std::thread([&] { Download(module, source, 13); }).join();
  std::thread([&] { Download(module, source, 13); }).join();
  EXPECT_EQ(SimcamOverlaps(), 0u);

  // A second thread opens an item while the first one's session is still open. The first thread
  // stays alive meanwhile: a finished thread's ID may be handed to the next one.
  std::atomic<bool> opened = false;
  std::atomic<bool> finish = false;
  std::thread holder([&] {
    OpenItem(13);
    opened = true;
    while (!finish) std::this_thread::yield();
  });
  while (!opened) std::this_thread::yield();
  // Runs while the holder thread still spins with its item open, so the two sessions overlap once.
  std::thread([&] { OpenItem(13); }).join();
  finish = true;
  holder.join();
  EXPECT_EQ(SimcamOverlaps(), 1u);

  // Two entries at once: the first thread's data callback waits inside the module until the
  // second thread's idle call has arrived.
  SimcamReset();
  SimcamAddPicture(13, "M.JPG", nullptr, image.data(), image.size());
  // Static, so that the callback can use it without capturing anything.
  static std::atomic<bool> inside;
  inside = false;
  received.onPiece = [](Received&) {
    inside = true;
    // Without a deadline, a module that missed the overlap would hang the test; this way the
    // callback returns after 20 seconds and the last check fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (SimcamOverlaps() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
  };
  std::thread first([&] {
    ModuleObject* item = OpenItem(13);
    Install(item);
    MaidEntry(kCommandSendImageFile, AsWord(item), 0);
    // The idle call delivers the first piece, so the callback waits inside this entry, not inside
    // the send command.
    Idle();
  });
  while (!inside) std::this_thread::yield();
  // Starts only after the callback has reported that it is inside, so this entry is sure to meet
  // the first thread's.
  std::thread second([&] { Idle(); });
  first.join();
  second.join();
  EXPECT_EQ(SimcamOverlaps(), 1u);
}

TEST_F(SimcamTest, SessionOfAnotherProcessIsCountedAndNoted) {
  const std::vector<unsigned char> image = Bytes(20000, 8);
  SimcamAddPicture(14, "N.JPG", nullptr, image.data(), image.size());
  Open();
  testing_support::ChildProcess holder(
      testing_support::BuiltProgram("tests/simcam/simcam_session_holder"), {});
  // The line tells that the other process holds its session. Going on earlier would make the
  // overlap a matter of timing.
  ASSERT_TRUE(holder.WaitForLine("session", 10000));

  // Opening the module and its source is no camera operation; an item open is.
  Close();
  Open();
  EXPECT_EQ(SimcamOverlaps(), 0u);
  OpenItem(14);
  EXPECT_EQ(SimcamOverlaps(), 1u);
  std::ifstream noted(folder.Join("sessions.overlaps"));
  std::string line;
  ASSERT_TRUE(std::getline(noted, line));
  // The noted line must begin with this process's own ID; the space after it keeps 12 from
  // matching 123.
  EXPECT_EQ(line.rfind("pid " + std::to_string(getpid()) + " ", 0), 0u) << line;

  // The end of its input is the holder's signal to finish. Wait then makes sure the process is
  // gone before the next download, which must leave the count at 1.
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  Download(module, source, 14);
  EXPECT_EQ(SimcamOverlaps(), 1u);
}

}  // namespace
