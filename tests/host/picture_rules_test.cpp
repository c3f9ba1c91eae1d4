// The rules every part of camhost reads a picture by, checked on the real plug-in and the
// simulated camera in this process: the thumbnail's size and the import history's fingerprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/import/content_hash.h"
#include "host/import/import_history.h"
#include "host/import/import_job.h"
#include "host/import/picture_recognition.h"
#include "host/session/held_bytes.h"
#include "host/session/picture_list.h"
#include "host/session/plugin_thumbnail.h"
#include "host/session/thumbnail_image.h"
#include "host/simulated_card_session.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a simulated card of its own in a temporary folder and an open session on it. The
// account is read only while a CameraTurn is held: the helpers take one for their own length and
// hand back plain values, so no AccountItem pointer outlives its turn. A test that changes files
// on the card closes the session and opens another to see them.
class PictureRulesTest : public ::testing::Test {
protected:
  // The order matters: the folder and TMP come before the session, so that the plug-in finds them
  // when it is opened, and the card has to exist before Open reads it. A failed assertion here
  // keeps the test's body from running without a session.
  void SetUp() override {
    // The plug-in's downloads go to this test's own temporary folder.
    fs::create_directories(tmp_);
    setenv("TMP", tmp_.c_str(), 1);
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    ASSERT_EQ(std::system((maker + " '" + card_.string() + "' >/dev/null").c_str()), 0);
    session_ = Open();
    ASSERT_TRUE(session_);
  }
  // The session closes while TMP still names the test's folder. This also runs after a failed
  // SetUp, where resetting an empty pointer does nothing.
  void TearDown() override {
    session_.reset();
    unsetenv("TMP");
  }

  std::vector<host::PictureEntry> Pictures(host::CameraSession& session) {
    host::CameraTurn turn = session.TakeTurn();
    EXPECT_TRUE(turn) << turn.error();
    return host::ReadPictures(session.account());
  }
  // Looks the picture up again under a new turn and digests its thumbnail. An empty result means
  // that it is no longer on the camera or gave no digest, so callers that compare digests first
  // check that theirs is not empty.
  std::string ThumbnailOf(host::CameraSession& session, const host::PictureEntry& picture) {
    host::CameraTurn turn = session.TakeTurn();
    EXPECT_TRUE(turn) << turn.error();
    AccountItem* item = host::StillOnCamera(session.account(), picture);
    EXPECT_NE(item, nullptr);
    return item != nullptr ? host::ThumbnailDigest(*item) : std::string();
  }
  std::unique_ptr<host::ImportHistory> OpenHistory() {
    std::unique_ptr<host::ImportHistory> history =
        host::ImportHistory::Open((fs::path(folder_.path()) / "history.sqlite").string());
    EXPECT_TRUE(history->usable()) << history->problem();
    return history;
  }

  // Returns null on failure after reporting why, so callers assert on the result before they use
  // it.
  std::unique_ptr<host::CameraSession> Open() {
    host::OpenFailure failure;
    std::unique_ptr<host::CameraSession> session =
        testing_support::OpenSimulatedCardSession(card_, failure);
    EXPECT_TRUE(session) << failure.message;
    return session;
  }

  // Declared first because the two paths below are built from it, and members are initialised in
  // the order of their declaration. The session, declared last, is destroyed before the folder is
  // removed.
  testing_support::TempFolder folder_;
  const fs::path card_ = fs::path(folder_.path()) / "card";
  const fs::path tmp_ = fs::path(folder_.path()) / "tmp";
  std::unique_ptr<host::CameraSession> session_;
};

TEST_F(PictureRulesTest, EveryThumbnailThePluginGivesIsTheSizeCamhostCountsForIt) {
  // Held for the whole loop, since the items are used directly here. That is also why the loop
  // calls ThumbnailDigest itself and not the ThumbnailOf helper, which takes a turn of its own.
  host::CameraTurn turn = session_->TakeTurn();
  ASSERT_TRUE(turn) << turn.error();
  const std::vector<host::PictureEntry> pictures = host::ReadPictures(session_->account());
  ASSERT_FALSE(pictures.empty());
  for (const host::PictureEntry& picture : pictures) {
    SCOPED_TRACE(picture.name);
    AccountItem* item = host::StillOnCamera(session_->account(), picture);
    ASSERT_NE(item, nullptr);
    const host::PluginThumbnail thumbnail = host::ReadThumbnail(*item);
    ASSERT_NE(thumbnail.block, nullptr) << thumbnail.error;
    EXPECT_TRUE(thumbnail.given);
    EXPECT_EQ(thumbnail.size, host::kThumbnailBytes);
    // Decoding takes the width and height from the bitmap itself, a check independent of the byte
    // count above.
    const host::RgbImage image = host::DecodePackedDib(thumbnail.block);
    EXPECT_EQ(image.width, host::kThumbnailWidth);
    EXPECT_EQ(image.height, host::kThumbnailHeight);
    // What a thumbnail adds to the plug-in's holdings is that size too.
    host::HeldBytes held;
    EXPECT_FALSE(host::ThumbnailDigest(*item, &held).empty());
    // The counter is new for each picture, so its total must be exactly one thumbnail and not a
    // running sum.
    EXPECT_EQ(held.bytes(), host::kThumbnailBytes);
  }
}

// Imports one picture, then asks the history about it through the same steps a later check takes:
// unknown by its thumbnail, known by its bytes, then known by the thumbnail that check recorded.
// At the end a different picture under the same name and id must not pass for it.
TEST_F(PictureRulesTest, WhatTheImporterRecordsIsWhatAnyCheckOfTheHistoryFinds) {
  if (!host::ImportHistory::Available()) GTEST_SKIP() << "this build keeps no import history";
  std::unique_ptr<host::ImportHistory> history =
      host::ImportHistory::Open((fs::path(folder_.path()) / "history.sqlite").string());
  ASSERT_TRUE(history->usable()) << history->problem();
  std::vector<host::PictureEntry> pictures;
  {
    // The block ends this turn before the import below, which is given the session itself and not
    // an account under a turn.
    host::CameraTurn turn = session_->TakeTurn();
    ASSERT_TRUE(turn) << turn.error();
    pictures = host::ReadPictures(session_->account());
  }
  ASSERT_GE(pictures.size(), 2u);
  const host::PictureEntry imported = pictures[0];
  const host::PictureEntry other = pictures[1];

  host::ImportOptions options;
  options.outFolder = (fs::path(folder_.path()) / "out").string();
  // Only the first picture is chosen. The second stays out of the history and serves as the
  // counterexample further down.
  const host::ImportSummary summary =
      host::ImportPictures(*session_, {imported.id}, options, *history, nullptr);
  ASSERT_EQ(summary.saved, 1u) << summary.setupError << summary.busy << summary.outputError;

  // Each picture checked the way the gallery marks it and verify finds it: the list first, then
  // the thumbnail, then (for a picture recorded without one) its bytes.
  const auto importedBefore = [&](host::CameraSession& session, const host::PictureEntry& picture) {
    // This needs only the history and the list entry, so a picture it rules out costs neither a
    // turn nor a thumbnail.
    if (!host::MayHaveImportedBefore(*history, picture)) return false;
    host::CameraTurn turn = session.TakeTurn();
    EXPECT_TRUE(turn) << turn.error();
    AccountItem* item = host::StillOnCamera(session.account(), picture);
    EXPECT_NE(item, nullptr);
    return item != nullptr &&
           host::RecognisedBefore(*history, *item, picture, host::ThumbnailDigest(*item),
                                  session.description());
  };
  // A picture this small is recorded without its thumbnail: the first check knows it by its
  // bytes and records its thumbnail, by which every later one knows it.
  const std::vector<host::HistoryEntry> entries =
      history->List().value_or(std::vector<host::HistoryEntry>{});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].fingerprint.thumbnail, "");
  const host::PictureFingerprint byThumbnail =
      host::FingerprintOf(imported, ThumbnailOf(*session_, imported));
  // Has to come before the first importedBefore, which adds the thumbnail to the history as it
  // recognises the picture. The same question two lines down must then be answered with yes.
  EXPECT_FALSE(history->Knows(byThumbnail));
  EXPECT_TRUE(importedBefore(*session_, imported));
  EXPECT_TRUE(history->Knows(byThumbnail));
  EXPECT_TRUE(importedBefore(*session_, imported));
  // Shows that the check does not simply accept any picture on a card from which something was
  // imported.
  EXPECT_FALSE(importedBefore(*session_, other));

  // Another card, whose picture of that name holds the other picture's bytes: not the same one.
  const std::string otherBytes = [&] {
    std::ifstream in(card_ / other.name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Replaces the content and keeps the name. The stream is a temporary, closed at the end of this
  // statement, so the bytes are written out before the card is opened again.
  std::ofstream(card_ / imported.name, std::ios::binary | std::ios::trunc) << otherBytes;
  // Closes the old session first; the new one reads the card afresh with the changed file.
  session_.reset();
  std::unique_ptr<host::CameraSession> again = Open();
  ASSERT_TRUE(again);
  std::vector<host::PictureEntry> now;
  {
    host::CameraTurn turn = again->TakeTurn();
    ASSERT_TRUE(turn) << turn.error();
    now = host::ReadPictures(again->account());
  }
  // Matching both id and name makes sure that the entry looks like the imported one in the list,
  // so that only its content can tell them apart.
  const auto same = std::find_if(now.begin(), now.end(), [&](const host::PictureEntry& picture) {
    return picture.id == imported.id && picture.name == imported.name;
  });
  ASSERT_NE(same, now.end());
  // The list alone cannot rule the picture out, so this quick check must say "maybe"; the full
  // check on the next line then looks at the content and says no.
  EXPECT_TRUE(host::MayHaveImportedBefore(*history, *same));
  EXPECT_FALSE(importedBefore(*again, *same));
}

// The size past which a new picture's thumbnail is recorded at its first import.
constexpr size_t kThumbnailWorthBytes = 256u << 10;

// Imports three pictures around the limit of 256 KiB, 262144 bytes. One of exactly that size is
// recorded without its thumbnail and one of 262145 bytes with it, so the limit itself still counts
// as small.
TEST_F(PictureRulesTest, ANewPicturesThumbnailIsRecordedOnlyWhereItSparesALaterDownload) {
  if (!host::ImportHistory::Available()) GTEST_SKIP() << "this build keeps no import history";
  std::vector<host::PictureEntry> pictures = Pictures(*session_);
  ASSERT_GE(pictures.size(), 3u);
  // Bytes after a JPEG's end change neither its thumbnail nor its pictures.
  const auto padTo = [&](const host::PictureEntry& picture, size_t size) {
    std::ofstream file(card_ / picture.name, std::ios::binary | std::ios::app);
    // Appends the difference: a file of 100000 bytes padded to 262144 gets 162144 zero bytes. The
    // wanted size must be the larger one, as the unsigned subtraction would otherwise wrap to a
    // huge count; the assertion before each call sees to that.
    file << std::string(size - fs::file_size(card_ / picture.name), '\0');
  };
  struct Case {
    const char* what;
    host::PictureEntry picture;
    size_t size;  // 0: as made
    bool recorded;
  };
  const std::vector<Case> cases = {
      {"small", pictures[0], 0, false},
      {"just at the size", pictures[1], kThumbnailWorthBytes, false},
      {"larger", pictures[2], kThumbnailWorthBytes + 1, true},
  };
  for (const Case& each : cases) {
    if (each.size != 0) {
      ASSERT_LT(fs::file_size(card_ / each.picture.name), each.size) << each.what;
      padTo(each.picture, each.size);
    } else {
      // The unpadded picture must lie within the limit by itself, or its case would not test a
      // small one.
      ASSERT_LE(fs::file_size(card_ / each.picture.name), kThumbnailWorthBytes) << each.what;
    }
  }
  // Opened again after the padding so that the import works from the card as it is now. The cases
  // keep entries read before that, so the lookups below rely on a picture's id being the same in
  // both sessions.
  session_.reset();
  session_ = Open();
  ASSERT_TRUE(session_);
  std::unique_ptr<host::ImportHistory> history = OpenHistory();
  host::ImportOptions options;
  options.outFolder = (fs::path(folder_.path()) / "out").string();
  std::vector<std::string> ids;
  for (const Case& each : cases) ids.push_back(each.picture.id);
  const host::ImportSummary summary =
      host::ImportPictures(*session_, ids, options, *history, nullptr);
  ASSERT_EQ(summary.saved, cases.size()) << summary.setupError << summary.outputError;
  const std::vector<host::HistoryEntry> entries =
      history->List().value_or(std::vector<host::HistoryEntry>{});
  ASSERT_EQ(entries.size(), cases.size());
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    // Entries are matched by id, so the test does not depend on the order in which the history
    // lists them.
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& recorded) {
      return recorded.fingerprint.id == each.picture.id;
    });
    ASSERT_NE(entry, entries.end());
    const std::string thumbnail = ThumbnailOf(*session_, each.picture);
    ASSERT_FALSE(thumbnail.empty());
    EXPECT_EQ(entry->fingerprint.thumbnail, each.recorded ? thumbnail : "");
    // A full fingerprint is known only where the thumbnail was stored with it. For the two smaller
    // pictures this must be no, although they were imported a moment ago.
    EXPECT_EQ(history->Knows(host::FingerprintOf(each.picture, thumbnail)), each.recorded);
    // The content is recorded whatever the size, which is how a picture without a stored thumbnail
    // can still be recognised by its bytes.
    EXPECT_TRUE(history->KnowsContent(entry->content, entry->size));
  }
}

TEST_F(PictureRulesTest, AHistoryWithEveryThumbnailKnowsEveryPictureWithoutADownload) {
  if (!host::ImportHistory::Available()) GTEST_SKIP() << "this build keeps no import history";
  // As camhost recorded every picture before: its thumbnail's digest, whatever its size.
  const std::vector<host::PictureEntry> pictures = Pictures(*session_);
  ASSERT_FALSE(pictures.empty());
  std::unique_ptr<host::ImportHistory> history = OpenHistory();
  std::vector<host::HistoryEntry> earlier;
  // Builds the history by hand, not through an import, because an import would leave the
  // thumbnails of small pictures out. The digests come from the card's own files, the same bytes
  // an import would have saved.
  for (const host::PictureEntry& picture : pictures) {
    const std::optional<host::FileDigest> digest =
        host::DigestFile((card_ / picture.name).string());
    ASSERT_TRUE(digest) << picture.name;
    host::HistoryEntry entry;
    entry.fingerprint = host::FingerprintOf(picture, ThumbnailOf(*session_, picture));
    // An entry with an empty thumbnail would be the case that needs a download, and the test would
    // then fail for the wrong reason.
    ASSERT_FALSE(entry.fingerprint.thumbnail.empty());
    entry.content = digest->hash;
    entry.size = digest->size;
    entry.sha256 = digest->sha256;
    entry.camera = session_->description();
    // Nothing is written at this path, so the pictures must be recognised from the history alone,
    // without their earlier copies.
    entry.path = (fs::path(folder_.path()) / "earlier" / picture.name).string();
    earlier.push_back(entry);
  }
  ASSERT_TRUE(history->Record(earlier)) << history->problem();

  host::ImportOptions options;
  options.outFolder = (fs::path(folder_.path()) / "out").string();
  uint64_t fetched = 0;
  // The empty list of ids takes the whole card. The callback keeps the largest byte count
  // reported, so even one partial download shows up, and it returns true so that the import goes
  // on.
  const host::ImportSummary summary = host::ImportPictures(
      *session_, {}, options, *history, [&](const host::PictureProgress& progress) {
        fetched = std::max(fetched, progress.bytesFetched);
        return true;
      });
  EXPECT_EQ(summary.known, pictures.size());
  EXPECT_EQ(summary.saved, 0u);
  EXPECT_EQ(fetched, 0u) << "known pictures were downloaded";
  // Pictures already known must not be recorded a second time, so the history keeps its length.
  EXPECT_EQ(history->List().value_or(std::vector<host::HistoryEntry>{}).size(), earlier.size());
}

}  // namespace
