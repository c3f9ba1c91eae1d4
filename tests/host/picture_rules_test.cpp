// The rules every part of camhost reads a picture by, checked on the real plug-in and the
// simulated camera in this process: the thumbnail's size and the import history's fingerprint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "host/import/import_history.h"
#include "host/import/import_job.h"
#include "host/session/held_bytes.h"
#include "host/session/picture_list.h"
#include "host/session/plugin_thumbnail.h"
#include "host/session/thumbnail_image.h"
#include "host/simulated_card_session.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class PictureRulesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The plug-in's downloads go to this test's own temporary folder.
    fs::create_directories(tmp_);
    setenv("TMP", tmp_.c_str(), 1);
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    ASSERT_EQ(std::system((maker + " '" + card_.string() + "' >/dev/null").c_str()), 0);
    session_ = Open();
    ASSERT_TRUE(session_);
  }
  void TearDown() override {
    session_.reset();
    unsetenv("TMP");
  }

  std::unique_ptr<host::CameraSession> Open() {
    host::OpenFailure failure;
    std::unique_ptr<host::CameraSession> session =
        testing_support::OpenSimulatedCardSession(card_, failure);
    EXPECT_TRUE(session) << failure.message;
    return session;
  }

  testing_support::TempFolder folder_;
  const fs::path card_ = fs::path(folder_.path()) / "card";
  const fs::path tmp_ = fs::path(folder_.path()) / "tmp";
  std::unique_ptr<host::CameraSession> session_;
};

TEST_F(PictureRulesTest, EveryThumbnailThePluginGivesIsTheSizeCamhostCountsForIt) {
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
    const host::RgbImage image = host::DecodePackedDib(thumbnail.block);
    EXPECT_EQ(image.width, host::kThumbnailWidth);
    EXPECT_EQ(image.height, host::kThumbnailHeight);
    // What a thumbnail adds to the plug-in's holdings is that size too.
    host::HeldBytes held;
    EXPECT_FALSE(host::ThumbnailDigest(*item, &held).empty());
    EXPECT_EQ(held.bytes(), host::kThumbnailBytes);
  }
}

TEST_F(PictureRulesTest, WhatTheImporterRecordsIsWhatAnyCheckOfTheHistoryFinds) {
  if (!host::ImportHistory::Available()) GTEST_SKIP() << "this build keeps no import history";
  std::unique_ptr<host::ImportHistory> history =
      host::ImportHistory::Open((fs::path(folder_.path()) / "history.sqlite").string());
  ASSERT_TRUE(history->usable()) << history->problem();
  std::vector<host::PictureEntry> pictures;
  {
    host::CameraTurn turn = session_->TakeTurn();
    ASSERT_TRUE(turn) << turn.error();
    pictures = host::ReadPictures(session_->account());
  }
  ASSERT_GE(pictures.size(), 2u);
  const host::PictureEntry imported = pictures[0];
  const host::PictureEntry other = pictures[1];

  host::ImportOptions options;
  options.outFolder = (fs::path(folder_.path()) / "out").string();
  const host::ImportSummary summary =
      host::ImportPictures(*session_, {imported.id}, options, *history, nullptr);
  ASSERT_EQ(summary.saved, 1u) << summary.setupError << summary.busy << summary.outputError;

  // Each picture checked the way the gallery marks it: the list first, then the thumbnail.
  const auto importedBefore = [&](host::CameraSession& session, const host::PictureEntry& picture) {
    if (!host::MayHaveImportedBefore(*history, picture)) return false;
    host::CameraTurn turn = session.TakeTurn();
    EXPECT_TRUE(turn) << turn.error();
    AccountItem* item = host::StillOnCamera(session.account(), picture);
    EXPECT_NE(item, nullptr);
    return item != nullptr && host::ImportedBefore(*history, picture, host::ThumbnailDigest(*item));
  };
  EXPECT_TRUE(importedBefore(*session_, imported));
  EXPECT_FALSE(importedBefore(*session_, other));
  const std::vector<host::HistoryEntry> entries =
      history->List().value_or(std::vector<host::HistoryEntry>{});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(history->Knows(entries[0].fingerprint));

  // Another card, whose picture of that name holds the other picture's bytes: not the same one.
  const std::string otherBytes = [&] {
    std::ifstream in(card_ / other.name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::ofstream(card_ / imported.name, std::ios::binary | std::ios::trunc) << otherBytes;
  session_.reset();
  std::unique_ptr<host::CameraSession> again = Open();
  ASSERT_TRUE(again);
  std::vector<host::PictureEntry> now;
  {
    host::CameraTurn turn = again->TakeTurn();
    ASSERT_TRUE(turn) << turn.error();
    now = host::ReadPictures(again->account());
  }
  const auto same = std::find_if(now.begin(), now.end(), [&](const host::PictureEntry& picture) {
    return picture.id == imported.id && picture.name == imported.name;
  });
  ASSERT_NE(same, now.end());
  EXPECT_TRUE(host::MayHaveImportedBefore(*history, *same));
  EXPECT_FALSE(importedBefore(*again, *same));
}

}  // namespace
