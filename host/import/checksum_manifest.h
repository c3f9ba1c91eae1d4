// The SHA-256 of every picture an import saved, in a file that common tools check: one manifest a
// run in each destination it saves into, DEST/.camhost/checksums/2026-12-19T21-40-05.sha256, in
// sha256sum's own format ("<64 hex digits>  <path>" a line, the path relative to the manifest's
// folder), so that
//
//   cd DEST/.camhost/checksums && sha256sum -c 2026-12-19T21-40-05.sha256
//
// tells whether every copy still has the bytes the import read back. A name holding a backslash,
// a newline or a carriage return is written as sha256sum writes it: the line starts with '\' and
// those characters are escaped ("\\", "\n", "\r").
//
// Lines are appended batch by batch, as the pictures are flushed, and flushed to disk before the
// batch's pictures count as saved (and before a move deletes them from the camera): after a crash
// the manifest lacks at most the batch under way, whose last line may be cut short, which sha256sum
// reports as one badly formatted line and checks the rest. Each run has a file of its own, so
// no later run ever appends after such a line, and repeated imports never list a file twice in one
// manifest.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace host {

class ChecksumManifest {
public:
  // The manifest of a run that began at started, in the destination root (absolute); nothing is
  // made until the first line comes.
  ChecksumManifest(std::string root, std::chrono::system_clock::time_point started);

  struct Entry {
    std::string sha256;
    std::string path;  // absolute, under the root
  };
  // Appends a line for each and makes them durable. False, with error set, when it cannot; the
  // pictures are saved all the same.
  bool Append(const std::vector<Entry>& entries, std::string& error);

  const std::string& root() const { return root_; }
  // The manifest's path once made, else empty.
  const std::string& path() const { return path_; }

  // Where a destination keeps its manifests.
  static std::string FolderFor(const std::string& root);

private:
  bool Create(std::string& error);

  std::string root_;
  std::string stamp_;  // the run's start, in the file's name
  std::string path_;
};

// sha256sum's line for a file of that digest and name, newline included.
std::string ChecksumLine(const std::string& sha256, const std::string& name);

}  // namespace host
