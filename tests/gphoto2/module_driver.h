// Drives the module through MaidEntry the way the plug-in does: open the module and its source,
// read the source's lists, open an item per operation and pump idle until completion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera_module.h"
#include "gphoto2/test_card.h"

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

// The pixel at (x, y) of a thumbnail as the driver reads it: rows top-down, red, green, blue.
Rgb PixelAt(const std::vector<unsigned char>& rgb, int x, int y);
// Whether two colours differ by no more than the JPEG round trips here blur them, in every
// channel.
bool Near(const Rgb& a, const Rgb& b);

// Fails the test unless the module, opened again while this process keeps it open, and another
// process that opens it too, list these pictures (the trailing child left out) under the same
// identifiers.
void ExpectSameIdentifiersElsewhere(const std::vector<Child>& pictures);

}  // namespace gphoto2_test
