// A FAT32, exFAT or NTFS file system image made for one test and mounted through FUSE, the way
// Linux mounts a photographer's drive: no owners, no permissions kept, no renameat2 flags, hard
// links on NTFS alone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace camhost_test {

struct DriveKind {
  const char* name;
  std::vector<const char*> tools;  // every program making and mounting it needs
  // Shell commands; IMAGE and DIR stand for the image file and the mount point.
  const char* make;
  const char* mount;
};

extern const DriveKind kFat32Drive;
extern const DriveKind kExfatDrive;
extern const DriveKind kNtfsDrive;

class FuseDrive {
public:
  // The image and the mount point go in folder.
  FuseDrive(const DriveKind& kind, const std::filesystem::path& folder);
  ~FuseDrive();  // unmounts
  FuseDrive(const FuseDrive&) = delete;
  FuseDrive& operator=(const FuseDrive&) = delete;

  // Why this system cannot have such a drive (no FUSE, a tool missing); empty when it can.
  static std::string Unavailable(const DriveKind& kind);
  // Makes and mounts it: empty when it is mounted through FUSE, else what went wrong.
  std::string Mount();
  const std::filesystem::path& path() const { return mountPoint_; }

private:
  const DriveKind& kind_;
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  std::filesystem::path log_;
  bool mounted_ = false;
};

}  // namespace camhost_test
