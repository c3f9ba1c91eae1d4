// One camera through libgphoto2: chosen from the environment or detected, its folders walked for
// picture files, files fetched and deleted. Every libgphoto2 failure becomes a GphotoError.
#pragma once

#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/gphoto2/folder_walk.h"

namespace gphoto2_module {

class GphotoError : public std::runtime_error {
public:
  GphotoError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

// A file as libgphoto2 handed it over, in libgphoto2's own memory file; the bytes live as long as
// the object. For the small renditions (previews, EXIF data) and the rare thumbnail made from the
// image itself; libgphoto2 may keep a reference to such a file in its cache, which is safe.
class FetchedFile {
public:
  FetchedFile();
  const unsigned char* data() const;
  size_t size() const;
  CameraFile* get() const { return file_.get(); }

private:
  struct Unref {
    void operator()(CameraFile* file) const noexcept { gp_file_unref(file); }
  };
  std::unique_ptr<CameraFile, Unref> file_;
};

// Receives a file's bytes block by block, as the driver appends them.
using ByteConsumer = std::function<void(const unsigned char* data, size_t size)>;

class GphotoCamera {
public:
  // Opens the camera named by the environment (kModelVariable, kPortVariable) or the first one
  // libgphoto2 detects; throws GphotoError when there is none.
  GphotoCamera();
  ~GphotoCamera();
  GphotoCamera(const GphotoCamera&) = delete;
  GphotoCamera& operator=(const GphotoCamera&) = delete;

  const std::string& model() const { return model_; }

  // Every JPEG file on the camera, each once: files of a folder by name, then its sub-folders by
  // name, depth first, within the walk's bounds (folder_walk.h). libgphoto2's cache is dropped
  // first, so that every change made behind our back shows, and the camera's queued events are
  // taken with it. On a card in a folder, only regular files and real folders count: a FIFO, a
  // device or a link never reaches libgphoto2.
  std::vector<CameraPath> ListPictures();
  // Takes the events the camera has queued, without waiting; true when one says files changed
  // (a photo just taken), so that the caller reads the list again.
  bool FilesChanged();
  // TEST HOOK, for tests on libgphoto2's virtual camera, whose new shots exist only in the process
  // that has it open: when kTestOpcodeFileVariable names a file and that file is there, its text
  // ("0x9999,0x0,0x64") goes to the camera as a PTP operation through the driver's "opcode"
  // setting, and the file is removed. Does nothing when the variable is unset, as for every user.
  void SendTestOpcodeIfAsked();

  // Drops the connection: the next operation opens the camera afresh, detecting it again.
  void Reconnect();

  // type: GP_FILE_TYPE_NORMAL, _PREVIEW or _EXIF.
  FetchedFile Fetch(const CameraPath& path, CameraFileType type);
  // The image file handed to consumer block by block while libgphoto2 reads it, through a file
  // handler: no copy of the whole file is made. An exception from consumer ends the transfer and
  // comes out of Stream.
  // TEST HOOK: when kTestUnplugFileVariable names a file that is there, the file is removed and
  // the connection dropped before the transfer, which then opens the camera afresh as after an
  // unplugged cable: a test that has taken the camera away meanwhile sees the transfer fail as
  // it would on a camera unplugged mid-import.
  void Stream(const CameraPath& path, const ByteConsumer& consumer);
  void Delete(const CameraPath& path);

private:
  struct ContextUnref {
    void operator()(GPContext* context) const noexcept { gp_context_unref(context); }
  };
  struct CameraUnref {
    void operator()(Camera* camera) const noexcept { gp_camera_unref(camera); }
  };

  void Connect();
  // A camera that failed in a way that a reconnection may cure is dropped here and connected
  // again by the next operation: a replugged camera comes back, on whatever port it now has.
  Camera* Connected();
  void Check(int result, const std::string& what);
  bool DrainEvents(Camera* camera);
  // On a card in a folder: whether the path is a regular file, or a folder, of its own (no link
  // followed). Always true on other ports, whose drivers talk to a camera.
  bool IsPlainOnDisk(const CameraPath& path, bool folder) const;
  // Refuses, before libgphoto2 opens it, a file that has turned into something else since it was
  // listed: opening a FIFO would block for good while the camera lock is held.
  void RequirePlainFile(const CameraPath& path);
  class Tree;

  // The handler's target for Stream, one for the camera's life: libgphoto2 could keep a reference
  // to a handler file in its cache, and a target that outlives every such file stays valid; out of
  // a Stream call it takes nothing.
  struct StreamTarget {
    const ByteConsumer* consumer = nullptr;
    uint64_t received = 0;
    std::exception_ptr failure;
  };
  static int StreamSize(void* target, uint64_t* size);
  static int StreamRead(void* target, unsigned char* data, uint64_t* length);
  static int StreamWrite(void* target, unsigned char* data, uint64_t* length);
  static CameraFileHandler streamHandler_;
  StreamTarget streamTarget_;

  std::unique_ptr<GPContext, ContextUnref> context_;
  std::unique_ptr<Camera, CameraUnref> camera_;
  std::string model_;
  std::string lastMessage_;
  std::string testOpcodeFile_;  // from kTestOpcodeFileVariable; empty for users
  std::string testUnplugFile_;  // from kTestUnplugFileVariable; empty for users
  // The folder behind a "disk:" port, where the folder driver finds its files; empty otherwise.
  std::string diskRoot_;
};

}  // namespace gphoto2_module
