// A second process for the identifier test: opens the module as the environment says and prints
// each child as "ID NAME", one a line.
#include <cstdio>
#include <exception>

#include "gphoto2/module_driver.h"

int main() {
  try {
    gphoto2_test::ModuleDriver driver;
    for (const gphoto2_test::Child& child : driver.Children()) {
      std::printf("%d %s\n", child.id, child.name.c_str());
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
