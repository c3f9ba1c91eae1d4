// The walk over a camera's folders for its pictures, apart from libgphoto2 so that its rules hold
// for any tree of folders. A camera reports what it likes: a folder with no name inside itself
// (libgphoto2's virtual camera does that for files at the top of its storage), the same name twice,
// names with a slash, tens of thousands of entries. The walk enters each folder path once, lists
// each picture once, and stops at bounds that no card comes near, so that a camera cannot make it
// run for ever or hold memory without end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gphoto2_module {

struct CameraPath {
  std::string folder;  // "/store_00010001/DCIM/100NIKON", or "/" for the top
  std::string name;
  std::string Full() const { return folder == "/" ? "/" + name : folder + "/" + name; }
};

// What the walk asks of the camera.
class FolderTree {
public:
  virtual ~FolderTree() = default;
  // The names the camera gives for the files, and the sub-folders, of a folder: in any order,
  // possibly repeated, possibly no names at all.
  virtual std::vector<std::string> Files(const std::string& folder) = 0;
  virtual std::vector<std::string> Folders(const std::string& folder) = 0;
  // Whether a file listed counts as a picture, and whether a folder listed is entered.
  virtual bool IsPicture(const CameraPath& file) = 0;
  virtual bool Enters(const CameraPath& folder) = 0;
};

struct WalkBounds {
  int folderDepth;        // levels of folders below the top
  size_t foldersVisited;  // folders whose files and sub-folders are asked for
  size_t entriesRead;     // names of files and folders taken from the camera, all folders together
};

// A card has a few levels (storage, DCIM, 100NIKON) and at most 999 picture folders per storage;
// a camera on a huge card holds a few hundred thousand files. Past these, what the camera reports
// is a loop or hostile, and the walk keeps what it has found so far.
inline constexpr WalkBounds kCameraWalkBounds = {16, 20000, 2000000};

// Every picture of the tree: the files of a folder by name, then its sub-folders by name, depth
// first from "/". Names that are empty, "." or "..", or hold a '/', are not names of a file or
// folder of their own and are skipped; a folder path already entered is not entered again.
std::vector<CameraPath> WalkPictures(FolderTree& tree,
                                     const WalkBounds& bounds = kCameraWalkBounds);

// Whether a file name ends in one of the extensions of JPEG files, in any case.
bool IsJpegName(const std::string& name);

}  // namespace gphoto2_module
