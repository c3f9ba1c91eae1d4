// The simulated camera's WIC thumbnails on threads in each state a host may leave COM in: none,
// a single-threaded apartment, the multithreaded one. Each gives the right thumbnail, and each
// thread's COM is as it was afterwards: started only when it was, in the same apartment.
#include <gtest/gtest.h>
#include <objbase.h>

#include <thread>

#include "modules/simcam/sample_jpeg.h"
#include "simcam/simcam_fixture.h"

namespace {

using namespace simcam_testing;

enum class Apartment { kNone, kSingleThreaded, kMultithreaded };

class WicApartmentTest : public SimcamTest {};

TEST_F(WicApartmentTest, ThumbnailsComeOnThreadsInEveryApartmentAndLeaveEachAsItWas) {
  // Red above blue, stored turned: orientation 6 turns it back.
  simcam::RgbImage upright(200, 400);
  for (int y = 0; y < upright.height; ++y) {
    for (int x = 0; x < upright.width; ++x) {
      unsigned char* pixel = upright.At(x, y);
      pixel[0] = y < upright.height / 2 ? 220 : 30;
      pixel[1] = 30;
      pixel[2] = y < upright.height / 2 ? 30 : 220;
    }
  }
  const std::string card = folder.Join("card");
  ASSERT_TRUE(::CreateDirectoryA(card.c_str(), nullptr));
  simcam::WriteFile(
      card + "\\TURNED.JPG",
      simcam::WithExif(simcam::EncodeJpeg(simcam::StoredForOrientation(upright, 6), 90), {6, {}}));
  ASSERT_EQ(SimcamUseCardFolder(card.c_str()), 1);
  Open();
  ASSERT_NE(source, nullptr);
  ASSERT_GE(source->count, 2);
  const int32_t id = reinterpret_cast<const int32_t*>(source->childIds)[0];

  const std::pair<const char*, Apartment> cases[] = {
      {"no COM", Apartment::kNone},
      {"single-threaded", Apartment::kSingleThreaded},
      {"multithreaded", Apartment::kMultithreaded}};
  for (const auto& [what, apartment] : cases) {
    SCOPED_TRACE(what);
    HRESULT started = S_OK;
    HRESULT afterwards = S_OK;
    std::vector<unsigned char> thumbnail;
    std::thread host([&, apartment = apartment] {
      if (apartment != Apartment::kNone) {
        started = ::CoInitializeEx(nullptr, apartment == Apartment::kSingleThreaded
                                                ? COINIT_APARTMENTTHREADED
                                                : COINIT_MULTITHREADED);
      }
      received = {};
      ModuleObject* item = OpenItem(id);
      if (item != nullptr) {
        Install(item);
        if (Run(kCommandSendThumbnail, item) > 0) thumbnail = received.bytes;
      }
      // What a start of the multithreaded apartment now says about the thread's COM.
      afterwards = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      if (SUCCEEDED(afterwards)) ::CoUninitialize();
      if (apartment != Apartment::kNone && SUCCEEDED(started)) ::CoUninitialize();
    });
    host.join();
    ASSERT_EQ(started, S_OK);
    ASSERT_EQ(thumbnail.size(), static_cast<size_t>(kSimcamThumbnailBytes));
    const unsigned char* top = &thumbnail[(10 * kSimcamThumbnailWidth + 53) * 3];
    const unsigned char* bottom = &thumbnail[(70 * kSimcamThumbnailWidth + 53) * 3];
    EXPECT_GT(top[0], 150);
    EXPECT_LT(top[2], 100);
    EXPECT_GT(bottom[2], 150);
    EXPECT_LT(bottom[0], 100);
    switch (apartment) {
      case Apartment::kNone:  // not left started
        EXPECT_EQ(afterwards, S_OK);
        break;
      case Apartment::kSingleThreaded:  // still the host's single-threaded apartment
        EXPECT_EQ(afterwards, RPC_E_CHANGED_MODE);
        break;
      case Apartment::kMultithreaded:  // still started, once
        EXPECT_EQ(afterwards, S_FALSE);
        break;
    }
  }
  Close();
}

}  // namespace
