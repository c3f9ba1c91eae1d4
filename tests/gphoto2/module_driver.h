// Drives the module through MaidEntry the way the plug-in does: open the module and its source,
// read the source's lists, open an item per operation and pump idle until completion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera_module.h"

namespace gphoto2_test {

struct Child {
  std::string name;
  int32_t id;
  bool operator==(const Child&) const = default;
};

class ModuleDriver {
public:
  // Opens the module and its source; throws what the module throws (the module is closed again).
  ModuleDriver();
  ~ModuleDriver();
  ModuleDriver(const ModuleDriver&) = delete;
  ModuleDriver& operator=(const ModuleDriver&) = delete;

  // The source's children as the plug-in reads them, trailing child included.
  std::vector<Child> Children() const;

  ModuleObject* OpenItem(int32_t id) const;
  // The thumbnail as the plug-in asks for it: capability set to 12.0 and applied, then sent.
  std::vector<unsigned char> Thumbnail(int32_t id) const;
  std::vector<unsigned char> ImageFile(int32_t id, size_t* pieces = nullptr) const;
  void Delete(int32_t id) const;
  void DeleteAll() const;

  // The item's callbacks as the plug-in sets them; the data goes to *sink.
  static void PrepareItem(ModuleObject* item, std::vector<unsigned char>* sink, size_t* pieces);
  // Clears the completion flag, sends the command, sends idle until completion; fails the test
  // (an exception) when the module never completes.
  void WaitForCompletion(uint32_t command, ModuleObject* item) const;

  ModuleObject* module = nullptr;
  ModuleObject* source = nullptr;
};

}  // namespace gphoto2_test
