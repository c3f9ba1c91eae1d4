// A second (third, ...) copy of every picture an import saves, made in the same pass: the same
// path relative to its root as in the output folder, the same durability (data flushed, then the
// names), read back, and a checksum manifest of its own (checksum_manifest.h). A copy is always a
// copy of the bytes, never a hard link, even on the output folder's own file system: a link would
// be one picture under two names, lost with the one disk.
//
// A folder that lets the import down (full, read-only, unplugged) takes no more pictures for the
// rest of the command, failure() saying why; the import goes on into the output folder and the
// other backups, and a picture without every copy does not count as saved.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/import/checksum_manifest.h"
#include "host/os/host_os.h"

namespace host {

class BackupFolder {
public:
  // root: absolute; made, with the run's own folder in it, when the first picture comes.
  BackupFolder(std::string root, std::chrono::system_clock::time_point started);
  BackupFolder(const BackupFolder&) = delete;
  BackupFolder& operator=(const BackupFolder&) = delete;

  const std::string& root() const { return root_; }
  // Why the folder takes no more pictures; empty while it does.
  const std::string& failure() const { return failure_; }
  // The manifest's path once made, else empty.
  const std::string& manifestPath() const { return manifest_.path(); }

  struct Picture {
    std::string source;  // the picture's file in the output folder, or its staged copy there
    std::string sha256;  // what the camera sent
    uint64_t size = 0;
  };
  // Copies each picture's bytes into the run's own folder here and compares them with the
  // source; nothing is durable yet. Done before the output folder's own flush, so that the disks
  // write both at once. Replaces what an earlier call staged and Commit did not take.
  void Stage(const std::vector<Picture>& pictures);

  struct Placed {
    size_t staged;         // its place in the pictures staged
    std::string relative;  // its path in the output folder, relative to it, with "/"
  };
  struct Saved {
    // For each placed picture in the order given: empty when its copy is on disk here and reads
    // back equal (copied now, or found with the same bytes under its name), else why not.
    std::vector<std::string> problems;
    std::string manifestError;  // the copies are kept all the same
  };
  // Puts the staged copies of the pictures the output folder took under their paths, durably:
  // their data, then their names and the folders made for them. readBackSaved reads each copy
  // again under its final name, as a move needs.
  Saved Commit(const std::vector<Placed>& placed, bool readBackSaved);

private:
  bool Open();
  // Stops the folder, saying why: a full or read-only file system, or a folder gone, found by
  // looking at it now; else the system's words of the call that failed.
  void Stop(const std::string& cause);

  std::string root_;
  ChecksumManifest manifest_;
  std::unique_ptr<RunFolder> run_;
  std::string failure_;
  uint64_t largestPicture_ = 0;
  struct StagedCopy {
    std::string path;    // in the run folder; empty when there is none
    std::string sha256;  // what the camera sent
    uint64_t size = 0;
    std::string problem;  // why this one has no copy
    bool reached = true;  // false: the folder stopped taking copies before this one
  };
  std::vector<StagedCopy> staged_;
  std::string stagingStopped_;  // the cause, said once the copies staged before are durable
};

// Why folder cannot take backups of an import into out, beside the backup folders already taken
// (all absolute), or empty when it can: it is out, or inside it, or holds it, or is one of the
// others, inside one or holding one; by name and, for what exists, by identity, so that a link
// does not hide it. The card and other users are DestinationProblem's to judge.
std::string BackupPlaceProblem(const std::string& out, const std::vector<std::string>& taken,
                               const std::string& folder);

}  // namespace host
