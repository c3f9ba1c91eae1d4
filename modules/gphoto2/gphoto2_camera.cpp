/*
 * Drives one libgphoto2 camera: opens it, walks its folders, and fetches, streams or deletes
 * single files. An operation first asks Connected() for the handle, which opens the camera again
 * if an earlier failure dropped it, and then passes libgphoto2's result to Check, which turns a
 * negative code into a GphotoError and drops the handle when the link itself failed. A raw Camera*
 * is therefore good only until the next Check throws or Reconnect runs. The context's error
 * callback leaves its text in lastMessage_, which Check adds to its message. Nothing here takes a
 * lock, so callers must run one operation at a time.
 */
#include "modules/gphoto2/gphoto2_camera.h"

#include <gphoto2/gphoto2-abilities-list.h>
#include <gphoto2/gphoto2-list.h>
#include <gphoto2/gphoto2-port-info-list.h>
#include <gphoto2/gphoto2-result.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "modules/gphoto2/gphoto2_module.h"

namespace gphoto2_module {
namespace {

// Events taken per scan: a burst of shots is drained over a few operations, never stalling one.
constexpr int kMaxEventsPerScan = 32;

struct ListUnref {
  void operator()(CameraList* list) const noexcept { gp_list_unref(list); }
};
using List = std::unique_ptr<CameraList, ListUnref>;

struct AbilitiesFree {
  void operator()(CameraAbilitiesList* list) const noexcept { gp_abilities_list_free(list); }
};
struct PortsFree {
  void operator()(GPPortInfoList* list) const noexcept { gp_port_info_list_free(list); }
};

List NewList() {
  CameraList* list = nullptr;
  if (gp_list_new(&list) < GP_OK) throw GphotoError(GP_ERROR_NO_MEMORY, "libgphoto2: no memory");
  return List(list);
}

// The strings are copied because libgphoto2's belong to the list, which callers release as soon as
// this returns.
std::vector<std::string> Names(CameraList* list) {
  std::vector<std::string> names;
  int count = gp_list_count(list);
  // A failed count is a negative error code: without the clamp it would become a huge size_t and
  // reserve would throw. The loop then runs zero times and the result is empty.
  names.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const char* name = nullptr;
    if (gp_list_get_name(list, i, &name) == GP_OK && name != nullptr) names.emplace_back(name);
  }
  return names;
}

// Failures of the link to the camera rather than of one file or request.
bool IsConnectionFailure(int code) {
  // Error codes are negative, so the range runs downwards from GP_ERROR_IO_INIT to GP_ERROR_HAL. A
  // code outside this set, such as GP_ERROR_FILE_NOT_FOUND, leaves the connection open.
  return code == GP_ERROR_IO || code == GP_ERROR_TIMEOUT || code == GP_ERROR_UNKNOWN_PORT ||
         code == GP_ERROR_MODEL_NOT_FOUND || code == GP_ERROR_CAMERA_ERROR ||
         code == GP_ERROR_OS_FAILURE || (code <= GP_ERROR_IO_INIT && code >= GP_ERROR_HAL);
}

// An unset variable and one set to nothing both come back empty, so callers test only for empty.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// data is the owner's lastMessage_. Each report replaces the one before, so only the latest text
// reaches the exception.
void RecordMessage(GPContext*, const char* text, void* data) {
  if (text != nullptr) *static_cast<std::string*>(data) = text;
}

}  // namespace

// The camera's folders as libgphoto2 lists them, for the walk.
class GphotoCamera::Tree : public FolderTree {
public:
  // The pointer is borrowed for one walk. A failing Check may release the camera under it, so the
  // tree must not be used after one of its calls has thrown.
  Tree(GphotoCamera& owner, Camera* camera) : owner_(owner), camera_(camera) {}

  std::vector<std::string> Files(const std::string& folder) override {
    List files = NewList();
    owner_.Check(
        gp_camera_folder_list_files(camera_, folder.c_str(), files.get(), owner_.context_.get()),
        "listing the files of " + folder);
    return Names(files.get());
  }
  std::vector<std::string> Folders(const std::string& folder) override {
    List folders = NewList();
    owner_.Check(gp_camera_folder_list_folders(camera_, folder.c_str(), folders.get(),
                                               owner_.context_.get()),
                 "listing the folders of " + folder);
    return Names(folders.get());
  }
  bool IsPicture(const CameraPath& file) override {
    // The name is tested first, so the disk is asked only about files with a JPEG name.
    return IsJpegName(file.name) && owner_.IsPlainOnDisk(file, false);
  }
  // A linked folder could lead anywhere on the machine, or back into the card.
  bool Enters(const CameraPath& folder) override { return owner_.IsPlainOnDisk(folder, true); }

private:
  GphotoCamera& owner_;
  Camera* camera_;
};

FetchedFile::FetchedFile() {
  CameraFile* file = nullptr;
  if (gp_file_new(&file) < GP_OK) throw GphotoError(GP_ERROR_NO_MEMORY, "libgphoto2: no memory");
  file_.reset(file);
}

const unsigned char* FetchedFile::data() const {
  const char* data = nullptr;
  unsigned long size = 0;
  gp_file_get_data_and_size(file_.get(), &data, &size);
  return reinterpret_cast<const unsigned char*>(data);
}

size_t FetchedFile::size() const {
  const char* data = nullptr;
  unsigned long size = 0;
  gp_file_get_data_and_size(file_.get(), &data, &size);
  // With no data the size is 0 whatever libgphoto2 reported, so that data() to data() + size() is
  // a valid, empty range for callers that copy it.
  return data != nullptr ? size : 0;
}

// The table holds no state, so one serves every camera; libgphoto2 passes the StreamTarget to each
// function. The order is size, read, write.
CameraFileHandler GphotoCamera::streamHandler_ = {
    &GphotoCamera::StreamSize, &GphotoCamera::StreamRead, &GphotoCamera::StreamWrite};

int GphotoCamera::StreamSize(void* target, uint64_t* size) {
  *size = static_cast<StreamTarget*>(target)->received;
  return GP_OK;
}

// The bytes went on to the consumer; none are kept to read back.
int GphotoCamera::StreamRead(void*, unsigned char*, uint64_t* length) {
  *length = 0;
  return GP_ERROR_NOT_SUPPORTED;
}

int GphotoCamera::StreamWrite(void* target, unsigned char* data, uint64_t* length) {
  StreamTarget& to = *static_cast<StreamTarget*>(target);
  // There is no consumer outside a Stream call, and once a consumer has thrown it is not called
  // again, even if the driver goes on writing.
  if (to.consumer == nullptr || to.failure) return GP_ERROR_CANCEL;
  // Nothing may unwind through libgphoto2's C frames: the error waits for Stream to rethrow it.
  try {
    (*to.consumer)(data, static_cast<size_t>(*length));
    to.received += *length;
    return GP_OK;
  } catch (...) {
    to.failure = std::current_exception();
    return GP_ERROR_CANCEL;
  }
}

GphotoCamera::GphotoCamera() : context_(gp_context_new()) {
  if (!context_) throw GphotoError(GP_ERROR_NO_MEMORY, "libgphoto2: no memory");
  // This comes before Connect so that a failure to open carries libgphoto2's own text. The context
  // keeps the address of lastMessage_, one reason the object must stay where it is.
  gp_context_set_error_func(context_.get(), &RecordMessage, &lastMessage_);
  testOpcodeFile_ = Variable(kTestOpcodeFileVariable);
  testUnplugFile_ = Variable(kTestUnplugFileVariable);
  Connect();
}

GphotoCamera::~GphotoCamera() {
  // The camera is closed here, before any member is destroyed: closing uses context_ and may
  // report into lastMessage_.
  if (camera_) gp_camera_exit(camera_.get(), context_.get());
}

// Works on a local camera and stores it in camera_ only once it is open. If a step throws, the
// local one is released, camera_ stays empty and the next Connected() starts again from the
// beginning.
void GphotoCamera::Connect() {
  Camera* raw = nullptr;
  Check(gp_camera_new(&raw), "creating a camera");
  std::unique_ptr<Camera, CameraUnref> camera(raw);

  // Both variables are read on every connection. With a model and a port, both are set as given;
  // with a model alone, its port is looked up first; with a port alone, the driver is left to
  // gp_camera_init.
  std::string model = Variable(kModelVariable);
  std::string port = Variable(kPortVariable);
  if (!model.empty() && port.empty()) {
    // libgphoto2 detects the port only when it detects the model too: find the port of the first
    // camera of that model.
    List detected = NewList();
    Check(gp_camera_autodetect(detected.get(), context_.get()), "detecting cameras");
    for (int i = 0, n = gp_list_count(detected.get()); i < n; ++i) {
      const char* name = nullptr;
      const char* value = nullptr;
      // The results are not checked: a failed call leaves its pointer null and the entry is passed
      // over.
      gp_list_get_name(detected.get(), i, &name);
      gp_list_get_value(detected.get(), i, &value);
      if (name != nullptr && value != nullptr && model == name) {
        port = value;
        break;
      }
    }
    if (port.empty()) throw GphotoError(GP_ERROR_MODEL_NOT_FOUND, "no camera \"" + model + "\"");
  }
  if (!model.empty()) {
    CameraAbilitiesList* rawAbilities = nullptr;
    Check(gp_abilities_list_new(&rawAbilities), "listing camera models");
    std::unique_ptr<CameraAbilitiesList, AbilitiesFree> abilities(rawAbilities);
    Check(gp_abilities_list_load(abilities.get(), context_.get()), "loading camera drivers");
    int index = gp_abilities_list_lookup_model(abilities.get(), model.c_str());
    // A negative index is itself the libgphoto2 error code, so it serves as the exception's code.
    if (index < GP_OK) throw GphotoError(index, "unknown camera model \"" + model + "\"");
    CameraAbilities found;
    Check(gp_abilities_list_get_abilities(abilities.get(), index, &found), "reading the model");
    Check(gp_camera_set_abilities(camera.get(), found), "choosing the model");
  }
  if (!port.empty()) {
    GPPortInfoList* rawPorts = nullptr;
    Check(gp_port_info_list_new(&rawPorts), "listing ports");
    std::unique_ptr<GPPortInfoList, PortsFree> ports(rawPorts);
    Check(gp_port_info_list_load(ports.get()), "loading port drivers");
    int index = gp_port_info_list_lookup_path(ports.get(), port.c_str());
    if (index < GP_OK) throw GphotoError(index, "unknown camera port \"" + port + "\"");
    // GPPortInfo is a handle to an entry owned by ports, so it has to be used before the list is
    // freed at the end of this block.
    GPPortInfo info;
    Check(gp_port_info_list_get_info(ports.get(), index, &info), "reading the port");
    Check(gp_camera_set_port_info(camera.get(), info), "choosing the port");
  }
  // With neither set, libgphoto2 opens the first camera it detects.
  Check(gp_camera_init(camera.get(), context_.get()), "opening the camera");

  CameraAbilities abilities;
  if (gp_camera_get_abilities(camera.get(), &abilities) == GP_OK) model_ = abilities.model;
  // Cleared on each connection, since the camera may now be on another kind of port and an old
  // root would make IsPlainOnDisk look for its files on disk.
  diskRoot_.clear();
  GPPortInfo portInfo;
  GPPortType portType = GP_PORT_NONE;
  char* portPath = nullptr;
  if (gp_camera_get_port_info(camera.get(), &portInfo) == GP_OK &&
      gp_port_info_get_type(portInfo, &portType) == GP_OK && portType == GP_PORT_DISK &&
      gp_port_info_get_path(portInfo, &portPath) == GP_OK && portPath != nullptr) {
    constexpr const char kDiskPrefix[] = "disk:";
    // The terminating zero is not counted: "disk:" takes 6 bytes, so prefix is 5 and
    // "disk:/media/card" gives "/media/card".
    const size_t prefix = sizeof kDiskPrefix - 1;
    if (std::strncmp(portPath, kDiskPrefix, prefix) == 0) diskRoot_ = portPath + prefix;
    // A root with no folder of its own would leave the check nothing to look at.
    if (diskRoot_.empty()) diskRoot_ = "/";
  }
  camera_ = std::move(camera);
}

void GphotoCamera::Reconnect() {
  if (!camera_) return;
  gp_camera_exit(camera_.get(), context_.get());
  camera_.reset();
}

Camera* GphotoCamera::Connected() {
  if (!camera_) Connect();
  return camera_.get();
}

void GphotoCamera::Check(int result, const std::string& what) {
  if (result >= GP_OK) return;
  std::string message = "libgphoto2: " + what + ": " + gp_result_as_string(result);
  if (!lastMessage_.empty()) message += " (" + lastMessage_ + ")";
  lastMessage_.clear();
  // During Connect camera_ is still empty, so there is nothing to close here and the unwinding
  // releases the half-opened camera.
  if (IsConnectionFailure(result) && camera_) {
    gp_camera_exit(camera_.get(), context_.get());
    camera_.reset();
  }
  throw GphotoError(result, message);
}

std::vector<CameraPath> GphotoCamera::ListPictures() {
  Camera* camera = Connected();
  // Events are taken before the walk, not after it, so a shot that arrives during the walk can
  // still be reported by a later FilesChanged. The answer is ignored because the list is read
  // anyway.
  DrainEvents(camera);
  // The only way a frontend has to make libgphoto2 list the camera again.
  gp_filesystem_reset(camera->fs);
  Tree tree(*this, camera);
  return WalkPictures(tree);
}

bool GphotoCamera::FilesChanged() { return DrainEvents(Connected()); }

void GphotoCamera::SendTestOpcodeIfAsked() {
  // With the connection dropped the file is left in place, for a call made once the camera is open
  // again.
  if (testOpcodeFile_.empty() || !camera_) return;
  std::string text;
  {
    std::ifstream in(testOpcodeFile_);
    if (!in || !std::getline(in, text)) return;
  }
  std::error_code ignored;
  // Removed before its text is sent, so an operation the camera refuses is not tried again on the
  // next command.
  std::filesystem::remove(testOpcodeFile_, ignored);
  CameraWidget* widget = nullptr;
  if (gp_camera_get_single_config(camera_.get(), "opcode", &widget, context_.get()) < GP_OK) {
    return;
  }
  std::unique_ptr<CameraWidget, decltype(&gp_widget_free)> owned(widget, &gp_widget_free);
  if (gp_widget_set_value(widget, text.c_str()) >= GP_OK) {
    gp_camera_set_single_config(camera_.get(), "opcode", widget, context_.get());
  }
  // Failures are ignored here, and their text must not turn up in the message of a later,
  // unrelated error.
  lastMessage_.clear();
}

bool GphotoCamera::IsPlainOnDisk(const CameraPath& path, bool folder) const {
  if (diskRoot_.empty()) return true;
  std::error_code error;
  // Full() starts with a slash, and appending an absolute path would replace diskRoot_ altogether.
  // With root "/media/card", "/DCIM/a.jpg" becomes "DCIM/a.jpg" and the file looked at is
  // "/media/card/DCIM/a.jpg".
  std::filesystem::file_status status = std::filesystem::symlink_status(
      std::filesystem::path(diskRoot_) / path.Full().substr(1), error);
  if (error) return false;
  return folder ? status.type() == std::filesystem::file_type::directory
                : status.type() == std::filesystem::file_type::regular;
}

void GphotoCamera::RequirePlainFile(const CameraPath& path) {
  if (!IsPlainOnDisk(path, false)) {
    throw GphotoError(GP_ERROR_FILE_NOT_FOUND,
                      "libgphoto2: reading " + path.Full() + ": not a regular file on the card");
  }
}

// Waits for nothing, as the timeout is 0, and stops after kMaxEventsPerScan events; the rest stay
// queued for the next call.
bool GphotoCamera::DrainEvents(Camera* camera) {
  bool aboutFiles = false;
  for (int i = 0; i < kMaxEventsPerScan; ++i) {
    CameraEventType type = GP_EVENT_TIMEOUT;
    void* data = nullptr;
    // Drivers without events answer GP_ERROR_NOT_SUPPORTED; a failing camera shows in the listing.
    if (gp_camera_wait_for_event(camera, 0, &type, &data, context_.get()) < GP_OK) break;
    // The event's data belongs to the caller, whatever its type. The pointer starts as null in
    // each round, so nothing is freed twice.
    std::free(data);
    if (type == GP_EVENT_TIMEOUT) break;
    if (type == GP_EVENT_FILE_ADDED || type == GP_EVENT_FOLDER_ADDED ||
        type == GP_EVENT_FILE_CHANGED) {
      aboutFiles = true;
    }
  }
  lastMessage_.clear();
  return aboutFiles;
}

FetchedFile GphotoCamera::Fetch(const CameraPath& path, CameraFileType type) {
  Camera* camera = Connected();
  // Must follow Connected(): opening the camera is what sets diskRoot_, which this check reads.
  RequirePlainFile(path);
  FetchedFile file;
  Check(gp_camera_file_get(camera, path.folder.c_str(), path.name.c_str(), type, file.get(),
                           context_.get()),
        "reading " + path.Full());
  return file;
}

void GphotoCamera::Stream(const CameraPath& path, const ByteConsumer& consumer) {
  std::error_code ignored;
  // remove() is true only if the file was there, so one file drops the connection once.
  if (!testUnplugFile_.empty() && std::filesystem::remove(testUnplugFile_, ignored)) Reconnect();
  Camera* camera = Connected();
  RequirePlainFile(path);
  CameraFile* raw = nullptr;
  Check(gp_file_new_from_handler(&raw, &streamHandler_, &streamTarget_), "creating a file");
  std::unique_ptr<CameraFile, decltype(&gp_file_unref)> file(raw, &gp_file_unref);
  // Set only after the steps that can throw, and cleared straight after the transfer, so the
  // target never keeps a pointer to a consumer that is gone.
  streamTarget_ = StreamTarget{&consumer, 0, nullptr};
  int result = gp_camera_file_get(camera, path.folder.c_str(), path.name.c_str(),
                                  GP_FILE_TYPE_NORMAL, file.get(), context_.get());
  std::exception_ptr failure = streamTarget_.failure;
  streamTarget_ = StreamTarget{};
  // The consumer's own exception goes first: the result is then only the cancellation it caused.
  // Check is not reached, so the connection stays open.
  if (failure) std::rethrow_exception(failure);
  Check(result, "reading " + path.Full());
}

void GphotoCamera::Delete(const CameraPath& path) {
  Camera* camera = Connected();
  Check(gp_camera_file_delete(camera, path.folder.c_str(), path.name.c_str(), context_.get()),
        "deleting " + path.Full());
}

}  // namespace gphoto2_module
