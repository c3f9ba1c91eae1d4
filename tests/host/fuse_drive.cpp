/*
 * Builds a small file system image with shell commands and mounts it through FUSE. A caller asks
 * Unavailable first, since Mount can only fail where a tool is missing. Mount fills the kind's
 * command templates with quoted paths; the output of each command is appended to one log, which
 * becomes the error text. The destructor unmounts only when Mount got as far as a successful mount
 * command.
 */
#include "host/fuse_drive.h"

#include <sys/statfs.h>
#include <unistd.h>

#include <cstdlib>

#include "host/file_bytes.h"

namespace camhost_test {
namespace {

namespace fs = std::filesystem;

constexpr long kFuseMagic = 0x65735546;
constexpr char kImageSize[] = "64M";

bool OnPath(const std::string& program) {
  // PATH is not read: a tool installed outside these folders counts as missing.
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
    if (access((std::string(folder) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string Replaced(std::string text, const std::string& word, const std::string& value) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    text.replace(at, word.size(), value);
    // Searching on after the inserted value matters when the value contains the word itself: it
    // would otherwise be replaced again without end.
    at += value.size();
  }
  return text;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command, its output into log; true when it exits 0.
bool Shell(const std::string& command, const fs::path& log) {
  const std::string line = command + " >>" + Quoted(log) + " 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace

const DriveKind kFat32Drive = {
    "fat32", {"mkfs.vfat", "fusefat"}, "mkfs.vfat -F 32 IMAGE", "fusefat -o rw+ IMAGE DIR"};
// As root exfat-fuse wants a block device: a loop device that goes with the mount.
const DriveKind kExfatDrive = {"exfat",
                               {"mkfs.exfat", "mount.exfat-fuse", "mount"},
                               "mkfs.exfat IMAGE",
                               "mount -t exfat-fuse -o loop IMAGE DIR"};
const DriveKind kNtfsDrive = {
    "ntfs", {"mkntfs", "ntfs-3g"}, "mkntfs -F -Q IMAGE", "ntfs-3g IMAGE DIR"};

FuseDrive::FuseDrive(const DriveKind& kind, const fs::path& folder)
    : kind_(kind),
      image_(folder / (std::string(kind.name) + ".img")),
      mountPoint_(folder / (std::string(kind.name) + "-drive")),
      log_(folder / (std::string(kind.name) + "-mount.log")) {}

FuseDrive::~FuseDrive() {
  if (!mounted_) return;
  // Lazily when something still holds it, so that no mount outlives the test.
  if (!Shell("umount " + Quoted(mountPoint_), log_))
    Shell("umount -l " + Quoted(mountPoint_), log_);
}

std::string FuseDrive::Unavailable(const DriveKind& kind) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
  for (const char* tool : kind.tools) {
    if (!OnPath(tool)) return std::string(tool) + " is not installed";
  }
  // The kind is told by its address, so a copy of kExfatDrive would skip this check.
  if (&kind == &kExfatDrive && access("/dev/loop-control", F_OK) != 0) {
    return "no loop devices for exfat-fuse";
  }
  return {};
}

std::string FuseDrive::Mount() {
  std::error_code code;
  fs::create_directories(mountPoint_, code);
  // truncate only sets the length, so the image takes up disk space as it is written, not 64 MB at
  // once.
  if (!Shell("truncate -s " + std::string(kImageSize) + " " + Quoted(image_), log_) ||
      !Shell(Replaced(kind_.make, "IMAGE", Quoted(image_)), log_)) {
    return "cannot make the image: " + ReadFile(log_);
  }
  if (!Shell(Replaced(Replaced(kind_.mount, "IMAGE", Quoted(image_)), "DIR", Quoted(mountPoint_)),
             log_)) {
    return "cannot mount it: " + ReadFile(log_);
  }
  // Set before the check below, so that the destructor also unmounts a drive that turns out not to
  // be FUSE.
  mounted_ = true;
  struct statfs about {};
  // The command's exit status does not tell what now sits at the mount point; statfs does.
  if (statfs(mountPoint_.c_str(), &about) != 0 || about.f_type != kFuseMagic) {
    return mountPoint_.string() + " is not a FUSE mount";
  }
  return {};
}

}  // namespace camhost_test
