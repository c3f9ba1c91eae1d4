// The checksums a user can check, end to end: the manifest each import writes as sha256sum reads
// it, camhost verify's verdict on whether the card can be formatted, and a history written by an
// older digest function, which is checked again from the saved files rather than imported anew.
// The real program, the real plug-in and the simulated camera on a card made here.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "host/camhost_fixture.h"
#include "host/camhost_process.h"
#include "host/file_bytes.h"
#include "host/visible_entries.h"
#include "support/child_process.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

// sha256sum's exit code, run in the manifest's folder as a user does.
int CheckWithSha256sum(const fs::path& manifest) {
  testing_support::ChildProcess check(
      "/usr/bin/sha256sum", {"--check", "--strict", "--quiet", manifest.filename().string()},
      manifest.parent_path().string());
  EXPECT_TRUE(check.started());
  return check.Wait();
}

// The manifest's lines, by the absolute path each names.
std::map<fs::path, std::string> ManifestLines(const fs::path& manifest) {
  std::map<fs::path, std::string> lines;
  std::istringstream in(ReadFile(manifest));
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.size() > 66 && line.substr(64, 2) == "  ", true) << line;
    lines[(manifest.parent_path() / line.substr(66)).lexically_normal()] = line.substr(0, 64);
  }
  return lines;
}

// SQL run on the history file as another program (an older camhost) would.
void Sql(const fs::path& database, const std::string& sql) {
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &connection), SQLITE_OK);
  char* message = nullptr;
  const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(result, SQLITE_OK) << (message != nullptr ? message : "") << "\n" << sql;
  sqlite3_free(message);
  sqlite3_close(connection);
}

// The first column of each row a query gives, as text.
std::vector<std::string> Column(const fs::path& database, const std::string& sql) {
  std::vector<std::string> values;
  sqlite3* connection = nullptr;
  EXPECT_EQ(sqlite3_open(database.c_str(), &connection), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(connection);
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    values.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(statement);
  sqlite3_close(connection);
  return values;
}

class CamhostChecksumsTest : public CamhostFolderTest {
protected:
  void SetUp() override {
    CamhostFolderTest::SetUp();
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    fs::create_directories(card_);
    testing_support::ChildProcess making(maker, {card_.string()});
    ASSERT_TRUE(making.started()) << maker;
    ASSERT_EQ(making.Wait(), 0) << maker;
    // A name with spaces, as some cameras and card readers give.
    fs::rename(card_ / "DSC_0012.JPG", card_ / "DSC 0012 copy.JPG");
    for (const Listed& picture : List()) {
      ids_.push_back(picture.id);
      names_.push_back(picture.name);
    }
    ASSERT_EQ(ids_.size(), 12u);
  }

  Outcome Import(const fs::path& out, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"import", "--out", out.string(), "--json"});
    return Camhost(options);
  }
  // The manifest an import names in its summary.
  static fs::path ManifestOf(const Outcome& outcome) {
    const std::vector<nlohmann::json> lines = JsonLines(outcome.out);
    if (lines.empty()) return {};
    return lines.back()["summary"]["checksums"].get<std::string>();
  }
  Outcome Verify(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "verify");
    return Camhost(options);
  }
  nlohmann::json VerifyJson(std::vector<std::string> options, int expectedExit) {
    options.push_back("--json");
    Outcome outcome = Verify(options);
    EXPECT_EQ(outcome.exitCode, expectedExit) << outcome.out << outcome.err;
    return nlohmann::json::parse(outcome.out);
  }
  fs::path History() const { return state_ / "camhost" / "history.sqlite"; }
  std::vector<std::string> Ids(size_t from, size_t to) const {
    return {ids_.begin() + static_cast<long>(from), ids_.begin() + static_cast<long>(to)};
  }

  std::vector<std::string> ids_;  // in the list's order
  std::vector<std::string> names_;
};

TEST_F(CamhostChecksumsTest, EveryImportWritesChecksumsThatSha256sumChecks) {
  const struct {
    const char* what;
    std::vector<std::string> options;
  } kCases[] = {{"flat", {}}, {"dated", {"--by-date"}}, {"moved", {"--move"}}};
  for (const auto& each : kCases) {
    SCOPED_TRACE(each.what);
    fs::remove_all(out_);
    fs::remove_all(state_);
    Outcome imported = Import(out_, each.options);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const fs::path manifest = ManifestOf(imported);
    ASSERT_FALSE(manifest.empty()) << imported.out;
    EXPECT_EQ(manifest.parent_path(), out_ / kChecksumsFolder / "checksums");
    EXPECT_TRUE(OnlyManifestsIn(out_));
    EXPECT_EQ(CheckWithSha256sum(manifest), 0);

    // One line for each picture saved, with the SHA-256 the history keeps for it.
    const std::map<fs::path, std::string> lines = ManifestLines(manifest);
    std::set<fs::path> saved;
    for (const fs::directory_entry& entry : VisibleEntriesUnder(out_)) {
      if (entry.is_regular_file()) saved.insert(entry.path().lexically_normal());
    }
    EXPECT_EQ(saved.size(), 12u);
    std::set<fs::path> listed;
    for (const auto& [path, digest] : lines) listed.insert(path);
    EXPECT_EQ(listed, saved);
    Outcome history = Camhost({"history", "--json"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    size_t rows = 0;
    for (const nlohmann::json& row : nlohmann::json::parse(history.out)) {
      const fs::path path = fs::path(row["path"].get<std::string>()).lexically_normal();
      ASSERT_TRUE(lines.contains(path)) << path;
      EXPECT_EQ(row["sha256"], lines.at(path)) << path;
      ++rows;
    }
    EXPECT_EQ(rows, 12u);

    // A copy damaged afterwards, one byte of it, fails the check.
    const fs::path damaged = *saved.begin();
    std::string bytes = ReadFile(damaged);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    WriteFile(damaged, bytes);
    EXPECT_EQ(CheckWithSha256sum(manifest), 1);
    if (each.options == std::vector<std::string>{"--move"}) {
      // Put the card back for the next case.
      for (const fs::path& path : saved) fs::copy_file(path, card_ / path.filename());
      WriteFile(card_ / damaged.filename(), ReadFile(damaged));
    }
  }
}

TEST_F(CamhostChecksumsTest, ARunThatSavesNothingWritesNoManifest) {
  ASSERT_EQ(Import(out_).exitCode, 0);
  Outcome again = Import(out_);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ManifestOf(again), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(out_ / kChecksumsFolder / "checksums"),
                          fs::directory_iterator()),
            1);
  Outcome dry = Import(out_ / "dry", {"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_FALSE(fs::exists(out_ / "dry"));
}

// What verify says of a card after each way the copies can go, picture by picture.
TEST_F(CamhostChecksumsTest, VerifyAccountsForEveryPictureOnTheCard) {
  const fs::path other = fs::path(folder_.path()) / "other";
  const fs::path away = fs::path(folder_.path()) / "away";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> options;
    int exitCode;
    std::string summary;
    std::map<std::string, std::string> verdicts;  // by name; the rest "checked"
    std::map<std::string, std::string> states;    // of the copies of those, where they have one
  };
  const Case kCases[] = {
      {"fully imported",
       [&] { ASSERT_EQ(Import(out_).exitCode, 0); },
       {},
       0,
       "the card can be formatted: all 12 pictures have a checked copy",
       {},
       {}},
      {"partly imported",
       [&] {
         std::vector<std::string> options = Ids(0, 4);
         ASSERT_EQ(Import(out_, options).exitCode, 0);
       },
       {},
       1,
       "do not format the card: 8 of 12 pictures have no checked copy (8 never saved)",
       {{names_[4], "never-saved"},
        {names_[5], "never-saved"},
        {names_[6], "never-saved"},
        {names_[7], "never-saved"},
        {names_[8], "never-saved"},
        {names_[9], "never-saved"},
        {names_[10], "never-saved"},
        {names_[11], "never-saved"}},
       {}},
      {"a copy damaged after the import",
       [&] {
         ASSERT_EQ(Import(out_).exitCode, 0);
         std::string bytes = ReadFile(out_ / "DSC_0003.JPG");
         bytes.back() = static_cast<char>(bytes.back() ^ 1);
         WriteFile(out_ / "DSC_0003.JPG", bytes);
       },
       {},
       1,
       "do not format the card: 1 of 12 pictures has no checked copy (1 saved, but no copy of it "
       "checks out)",
       {{"DSC_0003.JPG", "copy-lost"}},
       {{"DSC_0003.JPG", "differs"}}},
      {"a copy moved away",
       [&] {
         ASSERT_EQ(Import(out_).exitCode, 0);
         fs::create_directories(away);
         fs::rename(out_ / "DSC 0012 copy.JPG", away / "DSC 0012 copy.JPG");
       },
       {},
       1,
       "do not format the card: 1 of 12 pictures has no checked copy (1 saved, but no copy of it "
       "checks out)",
       {{"DSC 0012 copy.JPG", "copy-lost"}},
       {{"DSC 0012 copy.JPG", "gone"}}},
      {"two runs into two folders",
       [&] {
         ASSERT_EQ(Import(out_, Ids(0, 5)).exitCode, 0);
         ASSERT_EQ(Import(other, Ids(5, 12)).exitCode, 0);
       },
       {},
       0,
       "the card can be formatted: all 12 pictures have a checked copy",
       {},
       {}},
      {"two runs, only the first folder's copies counting",
       [&] {
         ASSERT_EQ(Import(out_, Ids(0, 5)).exitCode, 0);
         ASSERT_EQ(Import(other, Ids(5, 12)).exitCode, 0);
       },
       {"--out", out_.string()},
       1,
       "do not format the card: 7 of 12 pictures have no checked copy (7 saved, but no copy of "
       "them checks out)",
       {{names_[5], "copy-lost"},
        {names_[6], "copy-lost"},
        {names_[7], "copy-lost"},
        {names_[8], "copy-lost"},
        {names_[9], "copy-lost"},
        {names_[10], "copy-lost"},
        {names_[11], "copy-lost"}},
       {}},
      {"two runs, both folders counting",
       [&] {
         ASSERT_EQ(Import(out_, Ids(0, 5)).exitCode, 0);
         ASSERT_EQ(Import(other, Ids(5, 12)).exitCode, 0);
       },
       {"--out", out_.string(), "--out", other.string()},
       0,
       "the card can be formatted: all 12 pictures have a checked copy",
       {},
       {}},
      {"a second copy still good after the first is damaged",
       [&] {
         ASSERT_EQ(Import(out_).exitCode, 0);
         ASSERT_EQ(Import(other, {"--all"}).exitCode, 0);
         WriteFile(out_ / "DSC_0001.JPG", "not the picture");
       },
       {},
       0,
       "the card can be formatted: all 12 pictures have a checked copy",
       {},
       {}},
  };
  for (const Case& each : kCases) {
    SCOPED_TRACE(each.what);
    for (const fs::path& folder : {out_, other, away, state_}) fs::remove_all(folder);
    each.prepare();
    Outcome text = Verify(each.options);
    EXPECT_EQ(text.exitCode, each.exitCode) << text.out << text.err;
    // The verdict is the last line, and the only one when every picture checks out.
    ASSERT_FALSE(text.out.empty());
    const std::string last = text.out.substr(text.out.rfind('\n', text.out.size() - 2) + 1);
    EXPECT_EQ(text.out.substr(text.out.size() == last.size() ? 0 : text.out.size() - last.size()),
              each.summary + "\n")
        << text.out;
    EXPECT_EQ(each.exitCode == 0, text.out == each.summary + "\n") << text.out;

    const nlohmann::json json = VerifyJson(each.options, each.exitCode);
    EXPECT_EQ(json["summary"], each.summary);
    EXPECT_EQ(json["can_format"], each.exitCode == 0);
    ASSERT_EQ(json["pictures"].size(), 12u);
    for (const nlohmann::json& picture : json["pictures"]) {
      const std::string id = picture["name"];
      const auto verdict = each.verdicts.find(id);
      EXPECT_EQ(picture["verdict"], verdict == each.verdicts.end() ? "checked" : verdict->second)
          << id;
      if (auto state = each.states.find(id); state != each.states.end()) {
        ASSERT_EQ(picture["copies"].size(), 1u) << id;
        EXPECT_EQ(picture["copies"][0]["state"], state->second) << id;
      }
      if (picture["verdict"] == "checked") {
        bool oneChecked = false;
        for (const nlohmann::json& copy : picture["copies"])
          oneChecked |= copy["state"] == "checked";
        EXPECT_TRUE(oneChecked) << id;
      }
      if (picture["verdict"] == "never-saved") {
        EXPECT_TRUE(picture["copies"].empty()) << id;
      }
    }
  }
}

TEST_F(CamhostChecksumsTest, VerifyJsonNamesEachPicturesCopiesAndTheVerdict) {
  ASSERT_EQ(Import(out_, Ids(0, 11)).exitCode, 0);
  const nlohmann::json json = VerifyJson({}, 1);
  EXPECT_EQ(json["can_format"], false);
  EXPECT_EQ(json["pictures_total"], 12);
  EXPECT_EQ(json["checked"], 11);
  EXPECT_EQ(json["copy_lost"], 0);
  EXPECT_EQ(json["never_saved"], 1);
  EXPECT_EQ(json["problem"], "");
  // The list's order; the last of it never saved.
  const nlohmann::json& first = json["pictures"][0];
  EXPECT_EQ(first["id"], ids_[0]);
  EXPECT_EQ(first["name"], names_[0]);
  ASSERT_EQ(first["copies"].size(), 1u);
  const nlohmann::json& copy = first["copies"][0];
  EXPECT_EQ(fs::path(copy["path"].get<std::string>()), out_ / names_[0]);
  EXPECT_TRUE(copy["imported_at"].is_number_integer());
  EXPECT_NE(copy["camera"].get<std::string>().find(card_.string()), std::string::npos);
  EXPECT_EQ(copy["state"], "checked");
  EXPECT_EQ(json["pictures"][11]["name"], names_[11]);
  EXPECT_EQ(json["pictures"][11]["verdict"], "never-saved");
  EXPECT_EQ(json["pictures"][11]["copies"], nlohmann::json::array());
}

// Rows as a camhost of another digest function left them: other digests, no SHA-256.
constexpr char kRowsOfAnOlderFunction[] =
    "UPDATE imported SET digest_function = 0, sha256 = '', content = 'old' || content, "
    "thumbnail = 'old' || thumbnail";

TEST_F(CamhostChecksumsTest, AHistoryOfAnOlderDigestFunctionIsCheckedAgainNotImportedAgain) {
  ASSERT_EQ(Import(out_).exitCode, 0);
  const std::vector<std::string> digests =
      Column(History(), "SELECT content FROM imported ORDER BY rowid");
  ASSERT_EQ(digests.size(), 12u);
  const std::vector<std::string> edited =
      Column(History(), "SELECT content FROM imported WHERE path = '" +
                            (out_ / "DSC_0005.JPG").string() + "'");
  ASSERT_EQ(edited.size(), 1u);
  Sql(History(), kRowsOfAnOlderFunction);
  // One copy changed since: it tells nothing of its picture, which is saved again.
  WriteFile(out_ / "DSC_0005.JPG", "edited since");

  Outcome again = Import(out_);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  std::map<std::string, std::string> outcomes;
  for (const nlohmann::json& line : JsonLines(again.out)) {
    if (line.contains("id")) outcomes[line["name"]] = line["status"];
  }
  ASSERT_EQ(outcomes.size(), 12u) << again.out;
  for (const auto& [name, status] : outcomes) {
    EXPECT_EQ(status, name == "DSC_0005.JPG" ? "saved" : "imported-before") << name;
  }
  // Brought up to date from the saved files: today's digests, with their SHA-256.
  EXPECT_EQ(Column(History(),
                   "SELECT content FROM imported WHERE digest_function = 1 AND "
                   "rowid <= 12 AND sha256 <> '' ORDER BY rowid")
                .size(),
            11u);
  EXPECT_EQ(Column(History(), "SELECT content FROM imported WHERE digest_function = 0"),
            std::vector<std::string>{"old" + edited[0]});
  std::vector<std::string> updated = Column(
      History(),
      "SELECT content FROM imported WHERE digest_function = 1 AND rowid <= 12 ORDER BY rowid");
  std::vector<std::string> expected = digests;
  expected.erase(std::find(expected.begin(), expected.end(), edited[0]));
  EXPECT_EQ(updated, expected);

  // And from now on known without a download, by today's thumbnail digests.
  Outcome third = Import(out_);
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_NE(third.out.find("\"imported_before\":12"), std::string::npos) << third.out;
  EXPECT_EQ(Verify().exitCode, 0);
}

TEST_F(CamhostChecksumsTest, AHistoryOfTheFirstVersionKeepsWorkingAndIsBroughtUpToDate) {
  ASSERT_EQ(Import(out_).exitCode, 0);
  // The file as the camhost before this one made it.
  Sql(History(),
      "DROP INDEX imported_by_size; ALTER TABLE imported DROP COLUMN sha256; "
      "ALTER TABLE imported DROP COLUMN digest_function; PRAGMA user_version = 1;");

  // A dry run reads it as it is, and leaves it so.
  Outcome dry = Import(out_, {"--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("\"would_skip\":12"), std::string::npos) << dry.out;
  EXPECT_EQ(Column(History(), "PRAGMA user_version"), std::vector<std::string>{"1"});
  // verify before any import: it brings the file up to date and finds every copy.
  const std::string before = ReadFile(History());
  Outcome first = Verify();
  EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
  EXPECT_EQ(Column(History(), "PRAGMA user_version"), std::vector<std::string>{"2"});
  // Back to the first version for the import.
  WriteFile(History(), before);
  fs::remove(History().string() + "-wal");
  fs::remove(History().string() + "-shm");

  Outcome again = Import(out_);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("\"imported_before\":12"), std::string::npos) << again.out;
  EXPECT_EQ(Column(History(), "PRAGMA user_version"), std::vector<std::string>{"2"});
  EXPECT_EQ(Column(History(), "SELECT DISTINCT digest_function FROM imported"),
            std::vector<std::string>{"1"});
  // Its rows of saved copies have no SHA-256: verify checks them by the digest they have. (The
  // rows this import added, each picture known by its bytes, have no copy of their own.)
  EXPECT_EQ(Column(History(), "SELECT DISTINCT sha256 FROM imported WHERE path <> ''"),
            std::vector<std::string>{""});
  Outcome verified = Verify();
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  WriteFile(out_ / "DSC_0002.JPG", "changed");
  EXPECT_EQ(Verify().exitCode, 1);
}

}  // namespace
}  // namespace camhost_test
