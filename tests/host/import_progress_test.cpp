// The gallery's import progress alone: what each word of the importer makes of the state the page
// is shown, and how a job ends.
#include "host/gallery/import_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace {

using nlohmann::json;

// The state as a listener hears it now.
json StateNow(host::ImportProgress& progress) {
  // Empty stands for a listener that has heard nothing yet, so the present state counts as news
  // whatever happened before. With the deadline already reached, the call does not wait for a
  // later change.
  std::optional<uint64_t> seen;
  const host::ImportProgress::News news =
      progress.WaitForNews(seen, std::chrono::steady_clock::now());
  EXPECT_TRUE(news.state);
  // A missing state has failed the check above already; the null value lets the helper return
  // where value() would throw.
  return news.state.value_or(json());
}

// Notes one picture in a fresh job of three for each outcome, then compares the state with that of
// an untouched job, changed only in the fields the case names. A counter that moves when it should
// not is therefore caught as well.
TEST(ImportProgressTest, EachOutcomeCountsWhereThePageShowsIt) {
  struct Case {
    const char* what;
    host::PictureOutcome outcome;
    json expected;  // the fields of the state that change
  };
  const json noFailure = json::array();
  // A moved picture counts as saved, and a stayed one is listed with the failures, reason
  // included. Fetching only names the current picture and leaves "done" at 0. The doubled braces
  // around a failure make an array holding one object, not the object itself.
  const Case cases[] = {
      {"fetching", host::PictureOutcome::kFetching, {{"current", "DSC_0001.JPG"}, {"done", 0}}},
      {"saved", host::PictureOutcome::kSaved, {{"saved", 1}, {"done", 1}}},
      {"moved", host::PictureOutcome::kMoved, {{"saved", 1}, {"done", 1}}},
      {"already there", host::PictureOutcome::kAlreadyThere, {{"alreadyThere", 1}, {"done", 1}}},
      {"imported before", host::PictureOutcome::kKnown, {{"known", 1}, {"done", 1}}},
      {"failed",
       host::PictureOutcome::kFailed,
       {{"failed", {{{"picture", "DSC_0001.JPG"}, {"reason", "the transfer failed"}}}},
        {"done", 1}}},
      {"stayed",
       host::PictureOutcome::kStayed,
       {{"failed", {{{"picture", "DSC_0001.JPG"}, {"reason", "the transfer failed"}}}},
        {"done", 1}}},
      // The importer no longer finds it, so has no name for it: the name it was chosen by.
      {"gone since chosen",
       host::PictureOutcome::kUnknown,
       {{"failed", {{{"picture", "chosen?name"}, {"reason", "no longer on the camera"}}}},
        {"done", 1}}},
  };
  for (const Case& outcomeCase : cases) {
    SCOPED_TRACE(outcomeCase.what);
    host::ImportProgress progress("/pictures");
    ASSERT_TRUE(progress.Begin(3));
    // The same details go in for each outcome. The kUnknown case must therefore ignore the name
    // and reason given here and show the chosen name with a reason of its own.
    host::PictureProgress picture{outcomeCase.outcome, "100", "DSC_0001.JPG", "/pictures/x.jpg",
                                  "the transfer failed"};
    // The line break must reach the page as "?", which is why the unknown picture is expected as
    // "chosen?name".
    progress.Note(picture, "chosen\nname");
    json expected = {{"state", "running"},  {"total", 3},        {"done", 0},
                     {"saved", 0},          {"alreadyThere", 0}, {"known", 0},
                     {"failed", noFailure}, {"current", ""},     {"folder", "/pictures"}};
    // Overwrites the defaults key by key: for "saved", both "saved" and "done" go from 0 to 1 and
    // the other seven fields stay as they were.
    expected.update(outcomeCase.expected);
    const json state = StateNow(progress);
    // Goes through the expected fields only, so the state may hold others, such as the job's
    // number, without failing here.
    for (const auto& [field, value] : expected.items()) EXPECT_EQ(state[field], value) << field;
  }
}

// Ends one call of a job under each mix of summary, last call and cancellation. An error in the
// summary wins over a cancellation, and both the returned flag and the state shown must agree on
// whether the job runs on.
TEST(ImportProgressTest, ACallEndsTheJobWhenItFailedWasStoppedOrTookTheLastPictures) {
  struct Case {
    const char* what;
    host::ImportSummary summary;
    bool last;
    bool cancelled;
    bool goesOn;
    std::string state;
    std::string error;
  };
  host::ImportSummary busy;
  busy.busy = "the camera is busy";
  host::ImportSummary full;
  full.outputError = "no space left on /pictures";
  host::ImportSummary setup;
  setup.setupError = "the temporary folder cannot be made";
  host::ImportSummary stopped;
  stopped.stopped = true;
  host::ImportSummary fine;
  // The warning sits in the summary of the cases that go well, which shows that a warning is
  // passed on without failing the job.
  fine.warnings = {"the history cannot be used"};
  const Case cases[] = {
      {"more to come", fine, false, false, true, "running", ""},
      {"the last call", fine, true, false, false, "done", ""},
      {"cancelled meanwhile", fine, false, true, false, "cancelled", ""},
      {"stopped by the callback", stopped, false, false, false, "cancelled", ""},
      {"a busy camera", busy, false, false, false, "failed", "the camera is busy"},
      {"a busy camera though cancelled", busy, true, true, false, "failed", "the camera is busy"},
      {"a full folder", full, true, false, false, "failed", "no space left on /pictures"},
      {"no run folder", setup, false, false, false, "failed",
       "the temporary folder cannot be made"},
  };
  for (const Case& endCase : cases) {
    SCOPED_TRACE(endCase.what);
    host::ImportProgress progress("/pictures");
    ASSERT_TRUE(progress.Begin(40));
    // Puts a picture under way first; otherwise "current" would be empty from the start and its
    // clearing at the end would prove nothing.
    progress.Note({host::PictureOutcome::kFetching, "1", "DSC_0001.JPG", "", ""}, "DSC_0001.JPG");
    EXPECT_EQ(progress.EndCall(endCase.summary, endCase.last, endCase.cancelled), endCase.goesOn);
    const json state = StateNow(progress);
    EXPECT_EQ(state["state"], endCase.state);
    EXPECT_EQ(state["error"], endCase.error);
    // For a summary without warnings this is an empty array, so the field must be a list even then
    // and not null.
    EXPECT_EQ(state["warnings"], json(endCase.summary.warnings));
    // The picture under way is shown only while the job runs.
    EXPECT_EQ(state["current"], endCase.goesOn ? "DSC_0001.JPG" : "");
  }
}

TEST(ImportProgressTest, EachReasonIsGivenWithThePictureOnceTheJobHasEnded) {
  host::ImportProgress progress("/pictures");
  ASSERT_TRUE(progress.Begin(3));
  // Saved with an empty reason, so this picture must be absent from the list at the end: only two
  // of the three noted are expected there.
  progress.Note({host::PictureOutcome::kSaved, "1", "DSC_0001.JPG", "/pictures/DSC_0001.JPG", ""},
                "DSC_0001.JPG");
  progress.Note({host::PictureOutcome::kKnown, "2", "DSC_0002.JPG", "",
                 "imported 2024-05-17 into ~/Pictures/DSC_0002.JPG"},
                "DSC_0002.JPG");
  progress.Note({host::PictureOutcome::kSaved, "3", "DSC\n3.JPG", "/pictures/DSC_3-3.JPG",
                 "same name as an imported picture but a different picture: imported as "
                 "DSC_3-3.JPG"},
                "DSC\n3.JPG");
  // A running job's state goes to every listener at each change: the reasons wait for its end.
  EXPECT_EQ(StateNow(progress)["reasons"], json::array());
  // An empty summary on the last call, not cancelled, ends the job as done, and that is what
  // releases the reasons.
  progress.EndCall({}, true, false);
  // The reasons come in the order the pictures were noted, with the line break in the third name
  // shown as "?".
  const json expected = json::array(
      {{{"id", "2"},
        {"name", "DSC_0002.JPG"},
        {"reason", "imported 2024-05-17 into ~/Pictures/DSC_0002.JPG"}},
       {{"id", "3"},
        {"name", "DSC?3.JPG"},
        {"reason",
         "same name as an imported picture but a different picture: imported as DSC_3-3.JPG"}}});
  EXPECT_EQ(StateNow(progress)["reasons"], expected);
}

TEST(ImportProgressTest, OneJobAtATimeAndAListenerHearsOfEveryChangeOnce) {
  host::ImportProgress progress("/pictures");
  // The listener's own place in the news. It is handed to each wait below and must be moved on by
  // it, or the second wait would hear "idle" again.
  std::optional<uint64_t> seen;
  const auto now = [] { return std::chrono::steady_clock::now(); };
  EXPECT_EQ(progress.WaitForNews(seen, now()).state.value()["state"], "idle");
  EXPECT_FALSE(progress.WaitForNews(seen, now()).state) << "nothing new since";

  const std::optional<uint64_t> job = progress.Begin(2);
  ASSERT_TRUE(job);
  EXPECT_FALSE(progress.Begin(2)) << "a second job while one runs";
  // One wait after two calls to Begin: the state must carry the first job's number, so the refused
  // call has not replaced the running job.
  const json started = progress.WaitForNews(seen, now()).state.value();
  EXPECT_EQ(started["job"], *job);
  EXPECT_EQ(started["state"], "running");

  // Ends the job directly, without a call's summary, which leaves room for the next Begin.
  progress.Cancelled();
  EXPECT_EQ(progress.WaitForNews(seen, now()).state.value()["state"], "cancelled");
  const std::optional<uint64_t> next = progress.Begin(1);
  ASSERT_TRUE(next) << "a new job once the last one ended";
  // Job numbers rise and are not used again, so a listener can tell the new job from the one that
  // ended.
  EXPECT_GT(*next, *job);

  // Stop comes before the wait, so it has to be remembered and not merely wake those already
  // waiting. If it were missed, the wait below would last its full hour.
  progress.Stop();
  EXPECT_TRUE(progress.WaitForNews(seen, now() + std::chrono::hours(1)).stopped)
      << "a stopped server ends the wait at once";
}

}  // namespace
