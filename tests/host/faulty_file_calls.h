// The OS layer's file calls in camhost's own process, each replaced by one that counts it and,
// when its turn comes, fails it the way the system would: the Nth call once ("transient") or from
// the Nth call on ("persistent"). A flush that fails loses what it was to make durable, as a
// failed fsync does: the file is left empty, so that a caller that goes on as if it had worked
// reports a picture that is not there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camhost_test {

// Replaces the calls; ResetFaultyFileCalls puts the originals back.
void InstallFaultyFileCalls();
void ResetFaultyFileCalls();

// The drive the calls act as if on: a disk has every call; FAT and exFAT have no hard links; a
// drive through FUSE has neither hard links nor a rename that refuses to replace, and some will
// not rename over a file at all. A call the drive lacks fails as it would there, uncounted.
enum class Drive { kDisk, kWithoutLinks, kWithoutLinksOrExclusiveRename, kWithoutRenameOver };
void ActAsOn(Drive drive);
// The drives that differ on this system (Windows has a rename that never replaces everywhere).
std::vector<Drive> DrivesOfThisSystem();
// The calls by which an import stages, commits and flushes a picture on that drive.
std::vector<std::string> FileStepCalls(Drive drive);

// From now on, counts the calls and fails the nth one (0: none), with persistent every later one
// too.
void ArmFileFault(uint64_t n, bool persistent);
// Stops failing; what was counted stays readable.
void DisarmFileFault();
uint64_t FileCallsCounted();
// The call that failed first since the last ArmFileFault, empty when none did.
std::string FirstFailedFileCall();

}  // namespace camhost_test
