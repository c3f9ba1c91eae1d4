// The gallery's HTTP interface, served from this process over the real plug-in and the simulated
// camera, and spoken to through a real HTTP client on 127.0.0.1.
#include "host/gallery/gallery_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "camera/camera_lock_name.h"
#include "host/file_bytes.h"
#include "host/fuse_drive.h"
#include "host/png_reader.h"
#include "host/session/camera_session.h"
#include "host/session/held_bytes.h"
#include "host/simulated_card_session.h"
#include "support/child_process.h"
#include "support/read_only_folder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using camhost_test::ReadFile;
using nlohmann::json;

constexpr size_t kSampleCardPictures = 12;

// The pictures an import left anywhere under folder (its dated folders), by name; camhost's own
// hidden folders not included.
std::map<std::string, fs::path> ImportedFiles(const fs::path& folder) {
  std::map<std::string, fs::path> files;
  std::error_code code;
  for (auto it = fs::recursive_directory_iterator(folder, code);
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().rfind(".camhost", 0) == 0) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file()) {
      files.emplace(it->path().filename().string(), it->path());
    }
  }
  return files;
}

std::set<std::string> Names(const std::map<std::string, fs::path>& files) {
  std::set<std::string> names;
  for (const auto& [name, path] : files) names.insert(name);
  return names;
}

// What the files under folder take, in bytes.
uint64_t BytesUnder(const fs::path& folder) {
  uint64_t bytes = 0;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) bytes += entry.file_size();
  }
  return bytes;
}

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

// This process's standard error in a file while it lives, so a test can wait for what camhost
// says there.
class StandardErrorFile {
public:
  explicit StandardErrorFile(fs::path path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
  }
  ~StandardErrorFile() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  StandardErrorFile(const StandardErrorFile&) = delete;
  StandardErrorFile& operator=(const StandardErrorFile&) = delete;

  bool WaitFor(const std::string& text) const {
    for (int look = 0; look < 6000; ++look) {
      if (ReadFile(path_).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

private:
  fs::path path_;
  int saved_ = -1;
};

// A client that writes the bytes of a request itself, as slowly or as much as it likes.
class RawConnection {
public:
  explicit RawConnection(int port) : sock_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        sock_ >= 0 && connect(sock_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~RawConnection() {
    if (sock_ >= 0) close(sock_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // Whether all of it went; false once the server has closed the connection.
  bool Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t now = send(sock_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (now <= 0) return false;
      sent += static_cast<size_t>(now);
    }
    return true;
  }

  // Zeros until the server stops taking them or limit bytes went; how many went.
  size_t SendUntilRefused(size_t limit) {
    const std::string chunk(64u << 10, '\0');
    size_t sent = 0;
    while (sent < limit && Send(chunk)) sent += chunk.size();
    return sent;
  }

  // What the server answered until it had said status line and headers, or until wait passed
  // without a byte.
  std::string ReadHead(std::chrono::milliseconds wait) {
    std::string text;
    while (text.find("\r\n\r\n") == std::string::npos) {
      pollfd entry{sock_, POLLIN, 0};
      if (poll(&entry, 1, static_cast<int>(wait.count())) <= 0) break;
      char buffer[4096];
      const ssize_t got = recv(sock_, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    return text;
  }

  // Whether the server has closed the connection (an answer before the end is read and dropped).
  bool ClosedByServer() {
    pollfd entry{sock_, POLLIN, 0};
    while (poll(&entry, 1, 0) > 0) {
      char buffer[4096];
      if (recv(sock_, buffer, sizeof(buffer), MSG_DONTWAIT) <= 0) return true;
    }
    return false;
  }

private:
  int sock_;
  bool connected_ = false;
};

class GalleryServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The plug-in's downloads for viewing go to this test's own temporary folder.
    fs::create_directories(tmp_);
    setenv("TMP", tmp_.c_str(), 1);
    // The import history of this test alone.
    setenv("XDG_STATE_HOME", (fs::path(folder_.path()) / "state").c_str(), 1);
    const std::string maker = testing_support::BuiltProgram("modules/simcam/simcam_make_card");
    ASSERT_EQ(std::system((maker + " '" + card_.string() + "' >/dev/null").c_str()), 0);
    ASSERT_EQ(FileNames(card_).size(), kSampleCardPictures);
    Start();
  }

  void TearDown() override {
    server_.reset();
    unsetenv("TMP");
    unsetenv("XDG_STATE_HOME");
    unsetenv("CAMHOST_CAMERA_WAIT_MS");
  }

  void Start() { Start(out_); }

  void Start(const fs::path& out, uint64_t heldBytesBeforeRefresh = host::kHeldBytesBeforeRefresh) {
    host::OpenFailure failure;
    std::unique_ptr<host::CameraSession> session =
        testing_support::OpenSimulatedCardSession(card_, failure);
    ASSERT_TRUE(session) << failure.message;
    std::string error;
    host::GalleryOptions options;
    options.outFolder = out.string();
    options.heldBytesBeforeRefresh = heldBytesBeforeRefresh;
    server_ = host::GalleryServer::Start(std::move(session), options, error);
    ASSERT_TRUE(server_) << error;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_read_timeout(60, 0);
  }

  httplib::Headers WithToken(httplib::Headers headers = {}) const {
    headers.emplace("X-Camhost-Token", server_->token());
    return headers;
  }

  json GetJson(const std::string& path, int expectedStatus = 200) {
    httplib::Result result = client_->Get(path.c_str(), WithToken());
    EXPECT_TRUE(result) << path;
    if (!result) return {};
    EXPECT_EQ(result->status, expectedStatus) << path << ": " << result->body;
    return json::parse(result->body, nullptr, false);
  }

  httplib::Result Post(const std::string& path, const json& body) {
    return client_->Post(path.c_str(), WithToken(), body.dump(), "application/json");
  }

  // Every picture as the gallery lists it, read a page at a time.
  static std::vector<std::string> IdsOf(const std::vector<json>& pictures) {
    std::vector<std::string> ids;
    for (const json& picture : pictures) ids.push_back(picture["id"]);
    return ids;
  }

  // The listed pictures at the given places: their IDs to import, their names to find after.
  struct Chosen {
    std::vector<std::string> ids;
    std::set<std::string> names;
  };
  Chosen Choose(const std::vector<json>& pictures, std::initializer_list<size_t> places) {
    Chosen chosen;
    for (size_t i : places) {
      chosen.ids.push_back(pictures[i]["id"]);
      chosen.names.insert(pictures[i]["name"].get<std::string>());
    }
    return chosen;
  }

  std::vector<json> AllPictures(size_t pageSize = 5) {
    std::vector<json> all;
    for (size_t offset = 0;; offset += pageSize) {
      const json page = GetJson("/api/pictures?offset=" + std::to_string(offset) +
                                "&limit=" + std::to_string(pageSize));
      for (const json& picture : page["pictures"]) all.push_back(picture);
      if (page["pictures"].size() < pageSize) break;
    }
    return all;
  }

  // Every picture once the gallery has checked each one's mark against the card.
  std::vector<json> CheckedPictures() { return CheckedList()["pictures"]; }

  // The first page of the list (all of a card of up to 1000 pictures) once every mark is checked.
  json CheckedList() {
    for (int look = 0; look < 3000; ++look) {
      const json page = GetJson("/api/pictures?limit=1000");
      if (page.value("checking", 0) == 0) return page;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the marks were never all checked";
    return {{"pictures", json::array()}, {"version", 0}};
  }

  // The sample card with copies of its pictures under other names, each with bytes of its own,
  // until it holds count pictures, all of them imported; the gallery started afresh on it with
  // heldBytesBeforeRefresh, and the version of its first reading.
  void ImportedCardOf(size_t count, uint64_t heldBytesBeforeRefresh) {
    const std::set<std::string> samples = FileNames(card_);
    std::vector<std::string> sampleBytes;
    for (const std::string& name : samples) sampleBytes.push_back(ReadFile(card_ / name));
    for (size_t i = samples.size(); i < count; ++i) {
      // Past the image's end, where no reader of it looks.
      std::ofstream(card_ / ("COPY_" + std::to_string(i) + ".JPG"), std::ios::binary)
          << sampleBytes[i % sampleBytes.size()] << "copy " << i;
    }
    httplib::Result refreshed = Post("/api/refresh", json::object());
    EXPECT_TRUE(refreshed && refreshed->status == 200);
    std::vector<std::string> ids;
    for (const json& picture : AllPictures(500)) ids.push_back(picture["id"]);
    EXPECT_EQ(ids.size(), count);
    ImportThroughGallery(ids);
    EXPECT_EQ(ImportedFiles(out_).size(), count);
    server_.reset();
    Start(out_, heldBytesBeforeRefresh);
  }

  // Starts an import of the pictures through the gallery, which takes it on.
  void StartImport(const std::vector<std::string>& ids) {
    httplib::Result started = Post("/api/import", {{"ids", ids}});
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 202) << started->body;
  }

  // Imports the pictures through the gallery and waits for the end.
  void ImportThroughGallery(const std::vector<std::string>& ids) {
    ASSERT_NO_FATAL_FAILURE(StartImport(ids));
    EXPECT_EQ(EventsUntilEnd().back()["state"], "done");
  }

  // The import progress events until the job ends, the last one included.
  std::vector<json> EventsUntilEnd() {
    return EventsUntil(
        [](const json& event) { return event["state"] != "running" && event["state"] != "idle"; });
  }

  // The import progress events until one that satisfies enough.
  template <typename Enough>
  std::vector<json> EventsUntil(Enough enough) {
    std::vector<json> events;
    std::string buffer;
    httplib::Client listener("127.0.0.1", server_->port());
    listener.set_read_timeout(60, 0);
    listener.Get("/api/events", WithToken(), [&](const char* data, size_t length) {
      buffer.append(data, length);
      for (size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
        const std::string message = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (message.rfind("data: ", 0) != 0) continue;
        events.push_back(json::parse(message.substr(6)));
        if (enough(events.back())) return false;
      }
      return true;
    });
    return events;
  }

  testing_support::TempFolder folder_;
  const fs::path card_ = fs::path(folder_.path()) / "card";
  const fs::path out_ = fs::path(folder_.path()) / "out";
  const fs::path tmp_ = fs::path(folder_.path()) / "tmp";
  std::unique_ptr<host::GalleryServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(GalleryServerTest, OnlyRequestsWithTheTokenAndThisMachinesNameAreAnswered) {
  const std::string port = std::to_string(server_->port());
  const std::string token = server_->token();
  EXPECT_EQ(token.size(), 64u);
  const std::string cookie = "camhost_token_" + port + "=" + token;
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      // The page holds nothing of the camera's: it takes the token from its address.
      {"page without token", "GET", "/", {}, 200},
      {"list with the token", "GET", "/api/pictures", {{"X-Camhost-Token", token}}, 200},
      {"list with a wrong token",
       "GET",
       "/api/pictures",
       {{"X-Camhost-Token", std::string(64, '0')}},
       403},
      // The browser sends cookies to every port of this machine, so a cookie grants nothing.
      {"list by cookie", "GET", "/api/pictures", {{"Cookie", "a=b; " + cookie}}, 403},
      {"thumbnail by cookie", "GET", "/api/thumbnail/1", {{"Cookie", cookie}}, 403},
      {"list with the token in the address", "GET", "/api/pictures?token=" + token, {}, 403},
      {"list without anything", "GET", "/api/pictures", {}, 403},
      {"list, another port's cookie",
       "GET",
       "/api/pictures",
       {{"Cookie", "camhost_token_1=" + token}},
       403},
      {"thumbnail without token", "GET", "/api/thumbnail/1", {}, 403},
      {"rebound name",
       "GET",
       "/api/pictures",
       {{"X-Camhost-Token", token}, {"Host", "evil.example:" + port}},
       403},
      {"rebound name, the page", "GET", "/", {{"Host", "evil.example:" + port}}, 403},
      {"right name, other port",
       "GET",
       "/api/pictures",
       {{"X-Camhost-Token", token}, {"Host", "127.0.0.1:1"}},
       403},
      {"no port", "GET", "/api/pictures", {{"X-Camhost-Token", token}, {"Host", "localhost"}}, 403},
      {"localhost",
       "GET",
       "/api/pictures",
       {{"X-Camhost-Token", token}, {"Host", "localhost:" + port}},
       200},
      // A change needs the token itself: a page elsewhere gets the cookie sent, not read.
      {"delete by cookie only", "POST", "/api/delete", {{"Cookie", cookie}}, 403},
      {"delete with the token in the address", "POST", "/api/delete?token=" + token, {}, 403},
      {"refresh with the token", "POST", "/api/refresh", {{"X-Camhost-Token", token}}, 200},
      {"delete by PUT", "PUT", "/api/delete", {{"X-Camhost-Token", token}}, 405},
      {"preflight", "OPTIONS", "/api/delete", {{"X-Camhost-Token", token}}, 405},
      // Pictures are named by identifier only: a file name or path is no picture.
      {"path as identifier",
       "GET",
       "/api/image/..%2F..%2Fetc%2Fpasswd",
       {{"X-Camhost-Token", token}},
       404},
      {"file name as identifier",
       "GET",
       "/api/image/DSC_0001.JPG",
       {{"X-Camhost-Token", token}},
       404},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    httplib::Headers headers = test.headers;
    headers.emplace("Origin", "http://evil.example");
    const std::string body = R"({"ids": []})";
    httplib::Result result =
        test.method == "GET" ? client_->Get(test.path.c_str(), headers)
        : test.method == "POST"
            ? client_->Post(test.path.c_str(), headers, body, "application/json")
        : test.method == "PUT" ? client_->Put(test.path.c_str(), headers, body, "application/json")
                               : client_->Options(test.path.c_str(), headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, test.status) << result->body;
    for (const auto& [name, value] : result->headers) {
      EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name << ": " << value;
    }
    if (test.status == 403) {
      EXPECT_EQ(result->body.find("DSC_"), std::string::npos) << "nothing of the card shows";
      EXPECT_EQ(result->get_header_value("Set-Cookie"), "");
    }
  }
  EXPECT_EQ(FileNames(card_).size(), kSampleCardPictures) << "nothing was deleted";
}

TEST_F(GalleryServerTest, ThePageAndItsPartsHoldNoSecretAndSetNoCookie) {
  EXPECT_EQ(server_->Address(),
            "http://127.0.0.1:" + std::to_string(server_->port()) + "/#token=" + server_->token());
  httplib::Result page = client_->Get("/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  for (const char* part : {"/", "/gallery.js", "/gallery.css"}) {
    SCOPED_TRACE(part);
    httplib::Result result = client_->Get(part);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_GT(result->body.size(), 1000u);
    EXPECT_EQ(result->body.find(server_->token()), std::string::npos);
    EXPECT_FALSE(result->has_header("Set-Cookie"));
  }
  EXPECT_EQ(GetJson("/nothing-here", 404)["error"], "no such page");
}

TEST_F(GalleryServerTest, TheListComesInPagesAndNamesEveryPictureOnTheCard) {
  const json first = GetJson("/api/pictures?offset=0&limit=5");
  EXPECT_EQ(first["total"], kSampleCardPictures);
  EXPECT_EQ(first["pictures"].size(), 5u);
  EXPECT_EQ(first["folder"], out_.string());
  // The header names the camera by the model its module reports, not by the module's file.
  EXPECT_EQ(first["camera"], "Simulated camera");
  EXPECT_EQ(GetJson("/api/pictures?offset=10&limit=5")["pictures"].size(), 2u);
  EXPECT_EQ(GetJson("/api/pictures?offset=99")["pictures"].size(), 0u);
  EXPECT_EQ(GetJson("/api/pictures?offset=x", 400)["error"], "offset and limit are numbers");
  // A count is its digits and nothing else: no sign, blank or trailing text read around it.
  for (const char* query : {"offset=-1", "offset=1!", "limit=+5", "limit=%205", "offset=5x"}) {
    SCOPED_TRACE(query);
    EXPECT_EQ(GetJson(std::string("/api/pictures?") + query, 400)["error"],
              "offset and limit are numbers");
  }

  const std::vector<json> pictures = AllPictures();
  std::set<std::string> names, ids;
  for (const json& picture : pictures) {
    names.insert(picture["name"].get<std::string>());
    ids.insert(picture["id"].get<std::string>());
    EXPECT_FALSE(picture["imported"].get<bool>());
  }
  EXPECT_EQ(names, FileNames(card_));
  EXPECT_EQ(ids.size(), kSampleCardPictures);
}

TEST_F(GalleryServerTest, ThumbnailsArePngAndFullPicturesAreTheCardsBytes) {
  testing_support::TempFolder pngs;
  for (const json& picture : AllPictures()) {
    const std::string id = picture["id"];
    const std::string name = picture["name"];
    SCOPED_TRACE(name);
    httplib::Result thumbnail = client_->Get(("/api/thumbnail/" + id).c_str(), WithToken());
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->status, 200) << thumbnail->body;
    EXPECT_EQ(thumbnail->get_header_value("Content-Type"), "image/png");
    const std::string path = pngs.Join(id + ".png");
    std::ofstream(path, std::ios::binary) << thumbnail->body;
    const camhost_test::Image image = camhost_test::ReadPng(path);
    EXPECT_GT(image.width, 0);
    EXPECT_LE(image.width, 160);
    EXPECT_LE(image.height, 120);
    // Asked again, it comes from the cache, byte for byte the same.
    httplib::Result again = client_->Get(("/api/thumbnail/" + id).c_str(), WithToken());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, thumbnail->body);

    httplib::Result full = client_->Get(("/api/image/" + id).c_str(), WithToken());
    ASSERT_TRUE(full);
    ASSERT_EQ(full->status, 200) << full->body;
    EXPECT_EQ(full->get_header_value("Content-Type"), "image/jpeg");
    EXPECT_TRUE(full->body == ReadFile(card_ / name)) << "the bytes differ from the card's";
  }
  EXPECT_EQ(GetJson("/api/thumbnail/12345", 404)["error"], "no picture with that identifier");
}

TEST_F(GalleryServerTest, ViewingPicturesLeavesThePluginNoMoreOfThemThanCamhostAllows) {
  // Pictures that together come to half as much again as camhost lets the plug-in hold.
  constexpr uint64_t kPictureBytes = 4u << 20;
  constexpr uint64_t kPictures = host::kHeldBytesBeforeRefresh * 3 / 2 / kPictureBytes;
  std::mt19937 random(11);
  for (uint64_t i = 0; i < kPictures; ++i) {
    std::string bytes(kPictureBytes, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    std::ofstream(card_ / ("large_" + std::to_string(i) + ".jpg"), std::ios::binary) << bytes;
  }
  httplib::Result refreshed = Post("/api/refresh", json::object());
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200) << refreshed->body;

  uint64_t most = 0;
  size_t viewed = 0;
  for (const json& picture : AllPictures(50)) {
    const std::string name = picture["name"];
    if (name.rfind("large_", 0) != 0) continue;
    SCOPED_TRACE(name);
    httplib::Result full =
        client_->Get(("/api/image/" + picture["id"].get<std::string>()).c_str(), WithToken());
    ASSERT_TRUE(full);
    ASSERT_EQ(full->status, 200) << full->body;
    EXPECT_TRUE(full->body == ReadFile(card_ / name)) << "the bytes differ from the card's";
    ++viewed;
    // The plug-in's downloads go to this test's temporary folder, and stay there until camhost
    // has the list read again.
    most = std::max(most, BytesUnder(tmp_));
  }
  EXPECT_EQ(viewed, kPictures);
  EXPECT_GT(most, host::kHeldBytesBeforeRefresh / 2) << "the downloads were kept";
  EXPECT_LE(most, host::kHeldBytesBeforeRefresh + kPictureBytes);
}

TEST_F(GalleryServerTest, ImportSavesExactlyTheChosenPicturesWithProgressAndMarksThem) {
  const std::vector<json> pictures = AllPictures();
  const auto [chosen, chosenNames] = Choose(pictures, {1, 4, 9});
  httplib::Result started = Post("/api/import", {{"ids", chosen}});
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 202) << started->body;
  EXPECT_EQ(json::parse(started->body)["total"], 3);
  const std::vector<json> events = EventsUntilEnd();
  ASSERT_FALSE(events.empty());
  const json& last = events.back();
  EXPECT_EQ(last["state"], "done") << last.dump();
  EXPECT_EQ(last["saved"], 3);
  EXPECT_EQ(last["done"], 3);
  EXPECT_EQ(last["failed"].size(), 0u);
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i]["done"], events[i - 1]["done"]);

  const std::map<std::string, fs::path> saved = ImportedFiles(out_);
  EXPECT_EQ(Names(saved), chosenNames);
  for (const auto& [name, path] : saved) {
    EXPECT_TRUE(ReadFile(path) == ReadFile(card_ / name)) << name;
    // In the dated layout: a folder for the year (or "undated"), then the file.
    EXPECT_NE(path.parent_path(), out_) << path;
  }
  for (const json& picture : AllPictures()) {
    EXPECT_EQ(picture["imported"].get<bool>(),
              chosenNames.contains(picture["name"].get<std::string>()))
        << picture.dump();
  }

  // Again: the import history knows them, and nothing is fetched or written.
  ASSERT_NO_FATAL_FAILURE(StartImport(chosen));
  const json again = EventsUntilEnd().back();
  EXPECT_EQ(again["state"], "done");
  EXPECT_EQ(again["saved"], 0);
  EXPECT_EQ(again["known"], 3) << again.dump();
  EXPECT_EQ(Names(ImportedFiles(out_)), chosenNames);

  // A gallery started afresh marks them from the history as their thumbnails are shown.
  server_.reset();
  Start();
  for (const json& picture : AllPictures()) {
    httplib::Result thumbnail =
        client_->Get(("/api/thumbnail/" + picture["id"].get<std::string>()).c_str(), WithToken());
    ASSERT_TRUE(thumbnail);
  }
  for (const json& picture : AllPictures()) {
    EXPECT_EQ(picture["imported"].get<bool>(),
              chosenNames.contains(picture["name"].get<std::string>()))
        << picture.dump();
  }
}

TEST_F(GalleryServerTest, EveryMarkIsCheckedAgainstTheHistoryBeforeAnyThumbnailIsShown) {
  const std::vector<json> pictures = AllPictures();
  const auto [chosen, chosenNames] = Choose(pictures, {0, 5, 11});
  ImportThroughGallery(chosen);
  server_.reset();
  Start();
  const std::vector<json> marked = CheckedPictures();
  ASSERT_EQ(marked.size(), kSampleCardPictures);
  for (const json& picture : marked) {
    EXPECT_EQ(picture["imported"], chosenNames.contains(picture["name"].get<std::string>()))
        << picture.dump();
  }
}

TEST_F(GalleryServerTest, ARefreshReadsTheCardAgainAndOtherPicturesOfTheSameNamesAreNew) {
  const std::vector<json> pictures = AllPictures();
  const std::vector<std::string> all = IdsOf(pictures);
  ImportThroughGallery(all);
  const std::string firstId = pictures[0]["id"];
  httplib::Result before = client_->Get(("/api/thumbnail/" + firstId).c_str(), WithToken());
  ASSERT_TRUE(before);
  ASSERT_EQ(before->status, 200);

  // Another card with pictures of the same names: each name now holds the next one's picture
  // with a byte more after its end (so no picture imported has these bytes), and one picture is
  // gone.
  std::vector<std::string> names;
  for (const json& picture : pictures) names.push_back(picture["name"]);
  std::vector<std::string> bytes;
  for (const std::string& name : names) bytes.push_back(ReadFile(card_ / name));
  for (size_t i = 0; i < names.size(); ++i) {
    std::ofstream(card_ / names[i], std::ios::binary | std::ios::trunc)
        << bytes[(i + 1) % bytes.size()] << '\n';
  }
  fs::remove(card_ / names.back());

  httplib::Result refreshed = Post("/api/refresh", json::object());
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200) << refreshed->body;
  const std::vector<json> now = CheckedPictures();
  ASSERT_EQ(now.size(), kSampleCardPictures - 1);
  for (const json& picture : now) EXPECT_EQ(picture["imported"], false) << picture.dump();
  httplib::Result after = client_->Get(("/api/thumbnail/" + firstId).c_str(), WithToken());
  ASSERT_TRUE(after);
  ASSERT_EQ(after->status, 200);
  EXPECT_NE(after->body, before->body) << "the thumbnail of the picture that was there before";
}

// So small that the list is due to be read again after every thumbnail the gallery reads.
constexpr uint64_t kTinyHeldBytes = 1;
// Several times as many as camhost checks in one go.
constexpr size_t kLargerCardPictures = 160;

TEST_F(GalleryServerTest, EveryMarkIsCheckedOnACardOfMoreThumbnailsThanThePluginMayHold) {
  ImportedCardOf(kLargerCardPictures, kTinyHeldBytes);
  const json list = CheckedList();
  ASSERT_EQ(list["pictures"].size(), kLargerCardPictures);
  for (const json& picture : list["pictures"]) EXPECT_EQ(picture["imported"], true) << picture;
  // The checking went on across readings made to let the plug-in's copies go: the new server's
  // first reading is the list's version 1, and the checking read it at least twice more. (Not
  // counted from the version a first request reports: the checking runs beside that request, so
  // it may count some of them already.)
  constexpr uint64_t kFirstReading = 1;
  EXPECT_GE(list["version"].get<uint64_t>(), kFirstReading + 2);
}

// An import of many calls (a few dozen pictures each) is one job, with one manifest; the verdict
// reads every copy, the list read again on the way to let the thumbnails go.
TEST_F(GalleryServerTest, AnImportOfManyCallsWritesOneManifestAndTheVerdictCountsEveryCopy) {
  ImportedCardOf(kLargerCardPictures, kTinyHeldBytes);
  const fs::path checksums = out_ / ".camhost" / "checksums";
  std::vector<fs::path> manifests;
  for (const fs::directory_entry& entry : fs::directory_iterator(checksums)) {
    manifests.push_back(entry.path());
  }
  ASSERT_EQ(manifests.size(), 1u);
  const std::string lines = ReadFile(manifests[0]);
  EXPECT_EQ(static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')), kLargerCardPictures);

  const json verdict = GetJson("/api/verify");
  EXPECT_EQ(verdict["can_format"], true) << verdict;
  EXPECT_EQ(verdict["checked"], kLargerCardPictures);
  EXPECT_EQ(verdict["summary"], "the card can be formatted: all " +
                                    std::to_string(kLargerCardPictures) +
                                    " pictures have a checked copy");
  std::ofstream(ImportedFiles(out_).begin()->second, std::ios::binary) << "changed";
  const json after = GetJson("/api/verify");
  EXPECT_EQ(after["can_format"], false) << after;
  EXPECT_EQ(after["copy_lost"], 1);
  EXPECT_EQ(after["never_saved"], 0);
}

TEST_F(GalleryServerTest, ARefreshOnALargeCardChecksEveryMarkAgainAgainstWhatTheCardHoldsNow) {
  ImportedCardOf(kLargerCardPictures, kTinyHeldBytes);
  const std::vector<json> before = CheckedPictures();
  ASSERT_EQ(before.size(), kLargerCardPictures);
  // One picture replaced by other bytes under its own name (so of the same identifier), one
  // renamed, one new.
  const std::string replaced = before[0]["name"];
  const std::string renamed = before[1]["name"];
  std::ofstream(card_ / replaced, std::ios::binary | std::ios::trunc)
      << ReadFile(card_ / before[2]["name"].get<std::string>()) << "other bytes";
  fs::rename(card_ / renamed, card_ / "RENAMED.JPG");
  std::ofstream(card_ / "ADDED.JPG", std::ios::binary)
      << ReadFile(card_ / before[3]["name"].get<std::string>()) << "added";

  const uint64_t version = GetJson("/api/pictures?limit=0")["version"];
  httplib::Result refreshed = Post("/api/refresh", json::object());
  ASSERT_TRUE(refreshed);
  ASSERT_EQ(refreshed->status, 200) << refreshed->body;
  const json list = CheckedList();
  EXPECT_GE(list["version"].get<uint64_t>(), version + 2);
  ASSERT_EQ(list["pictures"].size(), kLargerCardPictures + 1);
  const std::set<std::string> newNames = {replaced, "RENAMED.JPG", "ADDED.JPG"};
  for (const json& picture : list["pictures"]) {
    EXPECT_EQ(picture["imported"], !newNames.contains(picture["name"].get<std::string>()))
        << picture;
  }
}

TEST_F(GalleryServerTest, ACardTakenOutIsReportedAndItsPicturesAreNoLongerListed) {
  fs::remove_all(card_);
  httplib::Result refreshed = Post("/api/refresh", json::object());
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->status, 503) << refreshed->body;
  EXPECT_NE(json::parse(refreshed->body)["error"].get<std::string>().find("cannot be read"),
            std::string::npos)
      << refreshed->body;
  const json list = GetJson("/api/pictures");
  EXPECT_EQ(list["total"], 0);
  EXPECT_FALSE(list["problem"].get<std::string>().empty()) << list.dump();
}

TEST_F(GalleryServerTest, ADeletionAWriteProtectedCardRefusesIsReportedAndThePictureStays) {
  if (!testing_support::CanMakeReadOnlyFolder()) GTEST_SKIP() << "needs root for a read-only mount";
  // Answered once, so the server is surely listening when it is stopped.
  ASSERT_EQ(AllPictures().size(), kSampleCardPictures);
  server_.reset();
  const std::optional<std::string> report =
      testing_support::RunWithReadOnlyFolder(card_.string(), [&] {
        Start();
        const std::vector<json> pictures = AllPictures();
        httplib::Result deleted = Post("/api/delete", {{"ids", {pictures[3]["id"]}}});
        const json body = json::parse(deleted->body);
        return pictures[3]["name"].get<std::string>() + " " + body.dump() + " " +
               std::to_string(AllPictures().size());
      });
  ASSERT_TRUE(report) << "the card folder could not be made read-only";
  const std::string name = report->substr(0, report->find(' '));
  EXPECT_NE(report->find(R"("deleted":[])"), std::string::npos) << *report;
  EXPECT_NE(report->find(R"("name":")" + name + R"(","reason":"still on the camera")"),
            std::string::npos)
      << *report;
  EXPECT_EQ(report->substr(report->rfind(' ') + 1), std::to_string(kSampleCardPictures));
  EXPECT_TRUE(fs::exists(card_ / name));
}

TEST_F(GalleryServerTest, APictureDeletedBeforeItsTurnInAnImportIsNamedAmongTheFailures) {
  const std::vector<json> pictures = AllPictures();
  const std::string goneName = pictures[4]["name"];
  const std::vector<std::string> ids = {pictures[3]["id"], pictures[4]["id"]};
  StandardErrorFile said(fs::path(folder_.path()) / "stderr");
  testing_support::ChildProcess holding(testing_support::MutexHolderProgram(),
                                        {camera::CameraMutexName(), "wait", "0"});
  ASSERT_TRUE(holding.WaitForLine("locked", 60000));
  // The deletion is the camera's work under way, waiting for the camera; the import, chosen from
  // the list as it still is, comes after it.
  std::thread deleting([&] {
    httplib::Client other("127.0.0.1", server_->port());
    other.set_read_timeout(60, 0);
    other.Post("/api/delete", WithToken(), json({{"ids", {ids[1]}}}).dump(), "application/json");
  });
  const bool waiting = said.WaitFor("waiting for the camera");
  int status = 0;
  std::string answer;
  if (waiting) {
    httplib::Result started = Post("/api/import", {{"ids", ids}});
    if (started) {
      status = started->status;
      answer = started->body;
    }
  }
  holding.CloseInput();
  EXPECT_EQ(holding.Wait(), 0);
  deleting.join();
  ASSERT_TRUE(waiting) << "the deletion never waited for the camera";
  ASSERT_EQ(status, 202) << answer;
  const json last = EventsUntilEnd().back();
  EXPECT_EQ(last["saved"], 1) << last.dump();
  EXPECT_EQ(last["failed"],
            json::array({{{"picture", goneName}, {"reason", "no longer on the camera"}}}))
      << last.dump();
  EXPECT_FALSE(fs::exists(card_ / goneName));
}

TEST_F(GalleryServerTest, ChangesWithWrongBodiesAreRefused) {
  struct Case {
    const char* path;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"/api/import", "not json", 400},
      {"/api/import", R"({"ids": "1"})", 400},
      {"/api/import", R"({"ids": [1]})", 400},
      {"/api/import", R"({"ids": []})", 400},
      {"/api/import", R"({"ids": ["12345"]})", 404},
      {"/api/delete", R"({})", 400},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.body);
    httplib::Result result = client_->Post(test.path, WithToken(), test.body, "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, test.status) << result->body;
    EXPECT_TRUE(json::parse(result->body)["error"].is_string()) << result->body;
  }
  EXPECT_TRUE(ImportedFiles(out_).empty()) << "nothing imported";
  EXPECT_EQ(FileNames(card_).size(), kSampleCardPictures);
}

TEST_F(GalleryServerTest, DeleteRemovesThePicturesFromTheCard) {
  const std::vector<json> pictures = AllPictures();
  const std::string first = pictures[0]["name"], last = pictures[11]["name"];
  httplib::Result deleted =
      Post("/api/delete", {{"ids", {pictures[0]["id"], pictures[11]["id"], "12345"}}});
  ASSERT_TRUE(deleted);
  ASSERT_EQ(deleted->status, 200) << deleted->body;
  const json body = json::parse(deleted->body);
  EXPECT_EQ(body["deleted"], json::array({pictures[0]["id"], pictures[11]["id"]}));
  EXPECT_EQ(body["failed"].size(), 0u);
  EXPECT_EQ(body["unknown"], json::array({"12345"}));
  EXPECT_FALSE(fs::exists(card_ / first));
  EXPECT_FALSE(fs::exists(card_ / last));
  EXPECT_EQ(FileNames(card_).size(), kSampleCardPictures - 2);
  EXPECT_EQ(GetJson("/api/pictures")["total"], kSampleCardPictures - 2);
  EXPECT_EQ(
      client_->Get(("/api/image/" + pictures[0]["id"].get<std::string>()).c_str(), WithToken())
          ->status,
      404);
}

TEST_F(GalleryServerTest, ABusyCameraAndAVanishedCardAreExplained) {
  const std::vector<json> pictures = AllPictures();
  const std::string id = pictures[2]["id"];
  {
    SCOPED_TRACE("another program holds the camera");
    server_.reset();
    setenv("CAMHOST_CAMERA_WAIT_MS", "300", 1);
    Start();
    testing_support::ChildProcess holding(testing_support::MutexHolderProgram(),
                                          {camera::CameraMutexName(), "wait", "0"});
    ASSERT_TRUE(holding.WaitForLine("locked", 60000));
    const json busy = GetJson("/api/thumbnail/" + id, 503);
    EXPECT_NE(busy["error"].get<std::string>().find("the camera is busy"), std::string::npos)
        << busy.dump();
    // Pages that need no camera are answered all the same.
    EXPECT_EQ(GetJson("/api/pictures")["total"], kSampleCardPictures);
    holding.CloseInput();
    EXPECT_EQ(holding.Wait(), 0);
    EXPECT_EQ(client_->Get(("/api/thumbnail/" + id).c_str(), WithToken())->status, 200);
  }
  {
    SCOPED_TRACE("the card folder is gone");
    fs::remove_all(card_);
    const json gone = GetJson("/api/image/" + id, 502);
    EXPECT_NE(gone["error"].get<std::string>().find("failed"), std::string::npos) << gone.dump();
  }
}

TEST_F(GalleryServerTest, CancelStopsAnImportBetweenPictures) {
  const std::vector<json> pictures = AllPictures();
  const std::vector<std::string> all = IdsOf(pictures);
  // The camera held by another program: the first picture waits, so the cancel comes in time.
  testing_support::ChildProcess holding(testing_support::MutexHolderProgram(),
                                        {camera::CameraMutexName(), "wait", "0"});
  ASSERT_TRUE(holding.WaitForLine("locked", 60000));
  ASSERT_NO_FATAL_FAILURE(StartImport(all));
  httplib::Result second = Post("/api/import", {{"ids", all}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409) << "one import at a time";
  httplib::Result cancelled = Post("/api/cancel", json::object());
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200);
  holding.CloseInput();
  EXPECT_EQ(holding.Wait(), 0);
  const json last = EventsUntilEnd().back();
  EXPECT_EQ(last["state"], "cancelled") << last.dump();
  // At most the picture under way when the cancel came is finished.
  EXPECT_LE(last["saved"].get<size_t>(), 1u) << last.dump();
  EXPECT_EQ(ImportedFiles(out_).size(), last["saved"].get<size_t>());
}

TEST_F(GalleryServerTest, AFullOutputFolderEndsTheImportAndSaysWhy) {
  // In a mount namespace of this process's own, made before the server's threads, which share
  // it: the small file system is seen by no one else, and goes with the process. The server of
  // the set-up, once it answers (a server stopped before it listens never stops), goes first.
  ASSERT_FALSE(AllPictures().empty());
  server_.reset();
  static const bool ownNamespace = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  if (!ownNamespace) GTEST_SKIP() << "needs root, to mount a small file system";
  fs::create_directories(out_);
  // Room for about half of the card.
  ASSERT_EQ(mount("tmpfs", out_.c_str(), "tmpfs", 0, "size=256k"), 0) << strerror(errno);
  struct Unmount {
    const fs::path& folder;
    ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
  } unmount{out_};
  Start();
  const std::vector<std::string> all = IdsOf(AllPictures());
  ASSERT_NO_FATAL_FAILURE(StartImport(all));
  const json last = EventsUntilEnd().back();
  EXPECT_EQ(last["state"], "failed") << last.dump();
  const std::string cause = "no space left on " + out_.string() + " (No space left on device)";
  EXPECT_EQ(last["error"], cause) << last.dump();
  ASSERT_EQ(last["failed"].size(), 1u) << "not one a picture left: " << last.dump();
  const size_t saved = last["saved"].get<size_t>();
  EXPECT_GE(saved, 1u) << last.dump();
  EXPECT_LT(last["done"].get<size_t>(), kSampleCardPictures) << "the rest not tried";
  const std::map<std::string, fs::path> files = ImportedFiles(out_);
  EXPECT_EQ(files.size(), saved);
  for (const auto& [name, path] : files) EXPECT_TRUE(ReadFile(path) == ReadFile(card_ / name));
  server_.reset();
}

TEST_F(GalleryServerTest, ImportSavesEveryPictureOntoAnExfatDrive) {
  const std::string unavailable = camhost_test::FuseDrive::Unavailable(camhost_test::kExfatDrive);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;
  camhost_test::FuseDrive drive(camhost_test::kExfatDrive, folder_.path());
  ASSERT_EQ(drive.Mount(), "");
  const fs::path out = drive.path() / "photos";
  server_.reset();
  Start(out);
  const std::vector<std::string> all = IdsOf(AllPictures());
  ASSERT_NO_FATAL_FAILURE(StartImport(all));
  const json last = EventsUntilEnd().back();
  EXPECT_EQ(last["state"], "done") << last.dump();
  EXPECT_EQ(last["saved"], kSampleCardPictures) << last.dump();
  const std::map<std::string, fs::path> saved = ImportedFiles(out);
  EXPECT_EQ(Names(saved), FileNames(card_));
  for (const auto& [name, path] : saved) {
    EXPECT_TRUE(ReadFile(path) == ReadFile(card_ / name)) << name;
  }
  // Nothing held on the drive once the server goes, so that it can be unmounted.
  server_.reset();
}

}  // namespace

TEST_F(GalleryServerTest, BodiesAreRefusedBeforeAByteOfThemIsRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string token = "X-Camhost-Token: " + server_->token() + "\r\n";
  constexpr char kHuge[] = "Content-Length: 2147483648\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;  // the answer's status line, before any of the body was sent
  };
  const std::vector<Case> cases = {
      {"import without the token", "POST /api/import HTTP/1.1\r\n" + host + kHuge, "HTTP/1.1 403 "},
      {"import with the token, too large", "POST /api/import HTTP/1.1\r\n" + host + token + kHuge,
       "HTTP/1.1 413 "},
      {"a list's address, posted to",
       "POST /api/pictures HTTP/1.1\r\n" + host + token + "Content-Length: 419430400\r\n",
       "HTTP/1.1 413 "},
      {"just over the limit",
       "POST /api/delete HTTP/1.1\r\n" + host + token +
           "Content-Length: " + std::to_string((1u << 20) + 1) + "\r\n",
       "HTTP/1.1 413 "},
      {"asking first, without the token",
       "POST /api/delete HTTP/1.1\r\n" + host + "Expect: 100-continue\r\n" + kHuge,
       "HTTP/1.1 403 "},
      {"a body in pieces, of no stated length",
       "POST /api/delete HTTP/1.1\r\n" + host + token + "Transfer-Encoding: chunked\r\n",
       "HTTP/1.1 400 "},
      {"a body with a list", "GET /api/pictures HTTP/1.1\r\n" + host + token + kHuge,
       "HTTP/1.1 400 "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    RawConnection connection(server_->port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(test.head + "\r\n"));
    const std::string answer = connection.ReadHead(std::chrono::seconds(30));
    EXPECT_EQ(answer.rfind(test.status, 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    // The server has let the connection go: a body sent now is never read, let alone kept.
    constexpr size_t kSent = 256u << 20;
    EXPECT_LT(connection.SendUntilRefused(kSent), kSent);
  }
  // Nothing stops the requests the page sends.
  EXPECT_EQ(GetJson("/api/pictures")["total"], kSampleCardPictures);
  EXPECT_EQ(FileNames(card_).size(), kSampleCardPictures);
}

TEST_F(GalleryServerTest, AServerStoppedTheMomentItStartedStops) {
  // Each stop comes before its listener has surely begun to listen: none of them may wait for a
  // connection that never comes.
  for (int round = 0; round < 50; ++round) {
    server_.reset();
    Start();
    ASSERT_TRUE(server_) << "round " << round;
  }
  // The last one started serves as ever.
  EXPECT_EQ(GetJson("/api/pictures")["total"], kSampleCardPictures);
}

TEST_F(GalleryServerTest, RequestsTrickledInNeitherHoldTheServerNorLockTheUserOut) {
  // A request line a byte at a time: each byte comes well inside the wait for a next one, so
  // only a limit on the whole request ends it.
  const std::string line = "GET /api/pictures HTTP/1.1\r\n";
  constexpr size_t kTricklers = 64;
  std::vector<std::unique_ptr<RawConnection>> tricklers;
  for (size_t i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::make_unique<RawConnection>(server_->port()));
    ASSERT_TRUE(tricklers.back()->connected());
  }
  std::vector<bool> ended(kTricklers, false);
  size_t endedCount = 0;
  size_t sentBytes = 0;
  const auto trickle = [&] {
    for (size_t i = 0; i < kTricklers; ++i) {
      if (ended[i]) continue;
      if (tricklers[i]->ClosedByServer() ||
          !tricklers[i]->Send(line.substr(sentBytes % line.size(), 1))) {
        ended[i] = true;
        ++endedCount;
      }
    }
    ++sentBytes;
  };
  trickle();
  // The user's own requests, while every trickler is held, are answered long before the
  // tricklers' requests run out of time: the margin is for a slow, loaded machine.
  for (int request = 0; request < 4; ++request) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    trickle();
    const auto asked = std::chrono::steady_clock::now();
    httplib::Client user("127.0.0.1", server_->port());
    user.set_connection_timeout(10, 0);
    user.set_read_timeout(10, 0);
    httplib::Result result = user.Get("/api/pictures", WithToken());
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(result) << "request " << request;
    EXPECT_EQ(result->status, 200);
    EXPECT_LT(took, std::chrono::seconds(3)) << "request " << request;
  }
  EXPECT_EQ(endedCount, 0u) << "the tricklers were all held while the user asked";
  // And a trickled request is ended, however steadily its bytes come.
  for (int second = 0; second < 60 && endedCount < kTricklers; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    trickle();
  }
  EXPECT_EQ(endedCount, kTricklers);
}
