// The gallery on a camera on USB, over PTP: a picture libgphoto2's virtual camera takes while the
// gallery serves reaches the page through the event stream, with no refresh asked for.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "gphoto2/virtual_ptp_gallery.h"
#include "host/gallery/gallery_camera.h"

namespace gphoto2_test {
namespace {

using nlohmann::json;

class GalleryWatchTest : public VirtualPtpGalleryTest {
protected:
  void SetUp() override { StartGallery(); }

  json Pictures() {
    httplib::Result result = client->Get("/api/pictures?offset=0&limit=1000", WithToken());
    EXPECT_TRUE(result && result->status == 200);
    return result ? json::parse(result->body, nullptr, false) : json();
  }

  // The first state the event stream sends whose list is newer than version.
  json EventAfter(uint64_t version) {
    json found;
    std::string buffer;
    httplib::Client listener("127.0.0.1", server->port());
    listener.set_read_timeout(60, 0);
    // Only a guard against news that never comes (the stream says it is still there every 15 s).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    listener.Get("/api/events", WithToken(), [&](const char* data, size_t length) {
      if (std::chrono::steady_clock::now() > until) return false;
      buffer.append(data, length);
      for (size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
        const std::string message = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (message.rfind("data: ", 0) != 0) continue;
        json state = json::parse(message.substr(6));
        if (state["listVersion"].get<uint64_t>() > version) {
          found = std::move(state);
          return false;
        }
      }
      return true;
    });
    return found;
  }

  static std::vector<std::string> Names(const json& page) {
    std::vector<std::string> names;
    for (const json& picture : page["pictures"]) names.push_back(picture["name"]);
    std::sort(names.begin(), names.end());
    return names;
  }

  ScopedVariable hook{gphoto2_module::kTestOpcodeFileVariable, temp.Join("shoot").c_str()};
  ScopedVariable state{"XDG_STATE_HOME", temp.Join("state").c_str()};
};

TEST_F(GalleryWatchTest, APictureTakenWhileServingReachesThePageWithoutARefresh) {
  const json before = Pictures();
  ASSERT_EQ(before["total"], card.pictures().size());
  const uint64_t version = before["version"];
  std::vector<std::string> expected = Names(before);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), "GPH_0098.JPG"), 0);

  std::ofstream(temp.Join("shoot")) << "0x9999,0x0,0x64\n";
  const json news = EventAfter(version);
  ASSERT_FALSE(news.is_null()) << "the event stream never told of a new list";

  const json after = Pictures();
  EXPECT_EQ(after["version"], news["listVersion"]);
  EXPECT_EQ(after["problem"], "");
  expected.push_back("GPH_0098.JPG");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(after), expected);
  // The new picture is one the gallery can show.
  std::string id;
  for (const json& picture : after["pictures"]) {
    if (picture["name"] == "GPH_0098.JPG") id = picture["id"];
  }
  httplib::Result thumbnail = client->Get(
      ("/api/thumbnail/" + id + "?v=" + std::to_string(after["version"].get<uint64_t>())).c_str(),
      WithToken());
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->status, 200);
  EXPECT_EQ(thumbnail->body.substr(1, 3), "PNG");
}

TEST_F(GalleryWatchTest, AListThatDidNotChangeMakesNoNewVersion) {
  const uint64_t version = Pictures()["version"];
  // Several times the interval at which the idle gallery reads the list again.
  std::this_thread::sleep_for(3 * host::GalleryCamera::kWatchInterval);
  EXPECT_EQ(Pictures()["version"], version);
}

}  // namespace
}  // namespace gphoto2_test
