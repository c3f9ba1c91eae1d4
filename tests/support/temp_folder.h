// A fresh folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

namespace testing_support {

class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

}  // namespace testing_support
