// Systems without FUSE: the tests that need such a drive skip.
#include "host/fuse_drive.h"

namespace camhost_test {

const DriveKind kFat32Drive = {"fat32", {}, "", ""};
const DriveKind kExfatDrive = {"exfat", {}, "", ""};
const DriveKind kNtfsDrive = {"ntfs", {}, "", ""};

FuseDrive::FuseDrive(const DriveKind& kind, const std::filesystem::path& folder)
    : kind_(kind), mountPoint_(folder) {}

FuseDrive::~FuseDrive() = default;

std::string FuseDrive::Unavailable(const DriveKind&) { return "no FUSE on this system"; }

std::string FuseDrive::Mount() { return Unavailable(kind_); }

}  // namespace camhost_test
