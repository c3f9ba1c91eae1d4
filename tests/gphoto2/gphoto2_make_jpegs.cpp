// Writes a card of large, distinct JPEG files for the side-by-side import:
//   gphoto2_make_jpegs FOLDER COUNT WIDTH HEIGHT
// half of them in FOLDER/100TEST, half in FOLDER/101TEST, named IMG_0001.JPG onwards.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "gphoto2/test_card.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FOLDER COUNT WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  const int width = std::atoi(argv[3]);
  const int height = std::atoi(argv[4]);
  try {
    for (int i = 1; i <= count; ++i) {
      // Colours and noise differ per file, so no two files are alike.
      gphoto2_test::Quadrants colours = gphoto2_test::kImageColours;
      for (gphoto2_test::Rgb& colour : colours)
        colour[0] = static_cast<unsigned char>(colour[0] + i);
      char name[32];
      std::snprintf(name, sizeof name, "/%s/IMG_%04d.JPG", i <= count / 2 ? "100TEST" : "101TEST",
                    i);
      gphoto2_test::WriteFile(folder + name,
                              gphoto2_test::MakeJpeg(width, height + i % 7, colours, 48));
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
