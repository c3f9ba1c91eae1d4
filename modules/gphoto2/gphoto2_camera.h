// One camera through libgphoto2: chosen from the environment or detected, its folders walked for
// picture files, files fetched and deleted. Every libgphoto2 failure becomes a GphotoError.
#pragma once

#include <gphoto2/gphoto2-camera.h>
#include <gphoto2/gphoto2-context.h>
#include <gphoto2/gphoto2-file.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gphoto2_module {

class GphotoError : public std::runtime_error {
public:
  GphotoError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

private:
  int code_;
};

struct CameraPath {
  std::string folder;  // "/store_00010001/DCIM/100NIKON", or "/" for the top
  std::string name;
  std::string Full() const { return folder == "/" ? "/" + name : folder + "/" + name; }
};

// A file as libgphoto2 handed it over; the bytes live as long as the object.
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

class GphotoCamera {
public:
  // Opens the camera named by the environment (kModelVariable, kPortVariable) or the first one
  // libgphoto2 detects; throws GphotoError when there is none.
  GphotoCamera();
  ~GphotoCamera();
  GphotoCamera(const GphotoCamera&) = delete;
  GphotoCamera& operator=(const GphotoCamera&) = delete;

  const std::string& model() const { return model_; }

  // Every JPEG file on the camera: files of a folder by name, then its sub-folders by name, depth
  // first. fresh drops libgphoto2's cached listing first, so that changes made behind our back
  // show; otherwise the cache (which our own deletions keep up to date) answers.
  std::vector<CameraPath> ListPictures(bool fresh);

  // type: GP_FILE_TYPE_NORMAL, _PREVIEW or _EXIF.
  FetchedFile Fetch(const CameraPath& path, CameraFileType type);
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
  void Walk(Camera* camera, const std::string& folder, int depth, std::vector<CameraPath>& out);

  std::unique_ptr<GPContext, ContextUnref> context_;
  std::unique_ptr<Camera, CameraUnref> camera_;
  std::string model_;
  std::string lastMessage_;
};

}  // namespace gphoto2_module
