// A test fixture around the simulated camera module: a fresh card per test, the temporary files in
// a folder of the test's own, and an account service whose lock wait is short.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "account.h"
#include "camera/camera_connection.h"
#include "camera/camera_lock_name.h"
#include "modules/simcam/simcam_control.h"
#include "platform/temp_directory.h"
#include "plugin/camera_account_service.h"
#include "support/temp_folder.h"
#include "transfer/temp_image_path.h"

namespace testing_support {

// Long enough for a lock that is free, short enough for a test that waits it out.
inline constexpr uint32_t kTestLockTimeoutMilliseconds = 300;

struct SimulatedPicture {
  int32_t id;
  std::string name;
  std::vector<unsigned char> image;
};

// Image bytes that differ from picture to picture and from byte to byte.
inline std::vector<unsigned char> ImageBytes(int32_t id, size_t bytes) {
  std::vector<unsigned char> image(bytes);
  uint32_t state = static_cast<uint32_t>(id) * 2654435761u + 1;
  for (unsigned char& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  return image;
}

// Puts variables back as they were when the test started.
class ScopedEnvironment {
public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->wasSet) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }
  void Set(const std::string& name, const char* value) {
    const char* old = getenv(name.c_str());
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value == nullptr) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value, 1);
    }
  }

private:
  struct Saved {
    std::string name;
    bool wasSet;
    std::string value;
  };
  std::vector<Saved> saved_;
};

class SimulatedCameraTest : public ::testing::Test {
protected:
  void SetUp() override {
    // These tests were written for pieces of 4 KiB, many to a picture, for this process and the
    // ones it starts; a test sets another size where it matters.
    environment.Set("SIMCAM_PIECE_SIZE", "4096");
    SimcamReset();
    environment.Set("TMP", temp.path().c_str());
    environment.Set("TEMP", nullptr);
  }
  void TearDown() override { SimcamReset(); }

  // Pictures on the simulated card, in card order.
  std::vector<SimulatedPicture> AddPictures(const std::vector<int32_t>& ids,
                                            size_t imageBytes = 5000) {
    std::vector<SimulatedPicture> added;
    for (int32_t id : ids) {
      SimulatedPicture picture{id, "DSC_" + std::to_string(id) + ".JPG",
                               ImageBytes(id, imageBytes)};
      SimcamAddPicture(id, picture.name.c_str(), nullptr, picture.image.data(),
                       picture.image.size());
      added.push_back(std::move(picture));
    }
    return added;
  }

  std::unique_ptr<Account> CreateAccount() {
    return std::unique_ptr<Account>(service->CreateAccount(0));
  }

  // The folder the plug-in's temporary image files go to: this process's own in the user's folder.
  static std::string ImageFolder() {
    std::string folder = transfer::ProcessTempImageFolder();
    if (!folder.empty()) folder.pop_back();
    return folder;
  }
  // The user's folder, which holds one folder per process.
  std::string UserImageFolder() const {
    std::string folder = transfer::TempImageFolder();
    folder.pop_back();
    return folder;
  }
  std::string ImagePath(const std::string& name) const {
    return ImageFolder() + platform::PathSeparator() + name;
  }

  TempFolder temp;
  ScopedEnvironment environment;
  std::unique_ptr<plugin::CameraAccountService> service =
      std::make_unique<plugin::CameraAccountService>(0, 0, kTestLockTimeoutMilliseconds);
};

}  // namespace testing_support

#include <thread>

#include "platform/named_mutex.h"

namespace testing_support {

// Whether another thread can take the camera lock at once: false when this thread still holds it.
inline bool CameraLockIsFree() {
  bool free = false;
  std::thread other([&free] {
    platform::OpenMutexResult opened =
        platform::CreateNamedMutex(camera::CameraMutexName().c_str());
    if (!opened.ok()) return;
    platform::WaitResult waited = platform::WaitForNamedMutex(opened->get(), 0);
    free = waited.ok() && (*waited == platform::WaitStatus::kSignalled ||
                           *waited == platform::WaitStatus::kAbandoned);
    if (free) static_cast<void>(platform::ReleaseNamedMutex(opened->get()));
  });
  other.join();
  return free;
}

}  // namespace testing_support
