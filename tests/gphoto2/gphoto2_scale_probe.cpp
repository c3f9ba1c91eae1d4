// Measures the module against libgphoto2's own listing on a large card of small JPEG files:
//   gphoto2_scale_probe CARD COUNT [PER_FOLDER]
// makes CARD/DCIM/100PROBE, 101PROBE, ... (PER_FOLDER files each, 1000 unless given) unless CARD
// already holds them, then prints in milliseconds: libgphoto2's listing of every folder alone, the
// module's open (a full read of the list), one image and one delete of the last picture.
#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "gphoto2/module_driver.h"
#include "gphoto2/test_card.h"
#include "modules/gphoto2/gphoto2_module.h"

namespace {

double Milliseconds(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string FolderOf(int index, int perFolder) {
  char name[32];
  std::snprintf(name, sizeof name, "DCIM/%03dPROBE", 100 + index / perFolder);
  return name;
}

std::string NameOf(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "DSC_%05d.JPG", index + 1);
  return name;
}

void MakeCard(const std::string& card, int count, int perFolder) {
  std::vector<unsigned char> jpeg = gphoto2_test::MakeJpeg(32, 24, gphoto2_test::kImageColours);
  for (int i = 0; i < count; ++i) {
    std::string folder = card + "/" + FolderOf(i, perFolder);
    if (i % perFolder == 0) std::filesystem::create_directories(folder);
    gphoto2_test::WriteFile(folder + "/" + NameOf(i), jpeg);
  }
}

// libgphoto2 alone: every folder's files and sub-folders, from an empty cache.
int ListWithLibgphoto2(Camera* camera, GPContext* context, const std::string& folder) {
  CameraList* files = nullptr;
  CameraList* folders = nullptr;
  gp_list_new(&files);
  gp_list_new(&folders);
  int count = 0;
  if (gp_camera_folder_list_files(camera, folder.c_str(), files, context) >= GP_OK) {
    count += gp_list_count(files);
  }
  if (gp_camera_folder_list_folders(camera, folder.c_str(), folders, context) >= GP_OK) {
    for (int i = 0, n = gp_list_count(folders); i < n; ++i) {
      const char* name = nullptr;
      gp_list_get_name(folders, i, &name);
      count += ListWithLibgphoto2(camera, context, (folder == "/" ? "/" : folder + "/") + name);
    }
  }
  gp_list_unref(files);
  gp_list_unref(folders);
  return count;
}

// The folder driver on the card, chosen as the module chooses it.
void ChooseFolderDriver(Camera* camera, GPContext* context, const std::string& port) {
  CameraAbilitiesList* abilities = nullptr;
  gp_abilities_list_new(&abilities);
  gp_abilities_list_load(abilities, context);
  CameraAbilities model;
  int index = gp_abilities_list_lookup_model(abilities, "Directory Browse");
  if (index < GP_OK || gp_abilities_list_get_abilities(abilities, index, &model) < GP_OK) {
    throw std::runtime_error("no folder driver");
  }
  gp_camera_set_abilities(camera, model);
  gp_abilities_list_free(abilities);
  GPPortInfoList* ports = nullptr;
  gp_port_info_list_new(&ports);
  gp_port_info_list_load(ports);
  GPPortInfo info;
  index = gp_port_info_list_lookup_path(ports, port.c_str());
  if (index < GP_OK || gp_port_info_list_get_info(ports, index, &info) < GP_OK) {
    throw std::runtime_error("no port " + port);
  }
  gp_camera_set_port_info(camera, info);
  gp_port_info_list_free(ports);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s CARD COUNT [PER_FOLDER]\n", argv[0]);
    return 2;
  }
  const std::string card = argv[1];
  const int count = std::atoi(argv[2]);
  const int perFolder = argc == 4 ? std::atoi(argv[3]) : 1000;
  if (count < 1 || perFolder < 1) return 2;
  try {
    const std::string last = card + "/" + FolderOf(count - 1, perFolder) + "/" + NameOf(count - 1);
    if (!std::filesystem::exists(last)) MakeCard(card, count, perFolder);
    const std::string port = "disk:" + card;
    setenv(gphoto2_module::kModelVariable, "Directory Browse", 1);
    setenv(gphoto2_module::kPortVariable, port.c_str(), 1);

    // The module first, so that libgphoto2's own run below finds the same warm file system cache.
    double open = 0;
    double image = 0;
    double remove = 0;
    size_t listed = 0;
    {
      std::unique_ptr<gphoto2_test::ModuleDriver> driver;
      open = Milliseconds([&] { driver = std::make_unique<gphoto2_test::ModuleDriver>(); });
      std::vector<gphoto2_test::Child> children = driver->Children();
      listed = children.size() - 1;
      if (listed == 0) throw std::runtime_error("the module lists nothing");
      const int32_t id = children[listed - 1].id;
      image = Milliseconds([&] { driver->ImageFile(id); });
      remove = Milliseconds([&] { driver->Delete(id); });
    }
    // Put the deleted picture back for the next run.
    gphoto2_test::WriteFile(last, gphoto2_test::MakeJpeg(32, 24, gphoto2_test::kImageColours));

    GPContext* context = gp_context_new();
    Camera* camera = nullptr;
    gp_camera_new(&camera);
    ChooseFolderDriver(camera, context, port);
    int own = 0;
    double ownList = Milliseconds([&] {
      if (gp_camera_init(camera, context) < GP_OK) throw std::runtime_error("no camera");
      own = ListWithLibgphoto2(camera, context, "/");
    });
    gp_camera_exit(camera, context);
    gp_camera_unref(camera);
    gp_context_unref(context);

    std::printf("pictures %zu (libgphoto2 lists %d files)\n", listed, own);
    std::printf("libgphoto2 listing alone  %10.1f ms\n", ownList);
    std::printf("module open (full list)   %10.1f ms\n", open);
    std::printf("image of the last picture %10.1f ms\n", image);
    std::printf("delete of the last picture%10.1f ms\n", remove);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
