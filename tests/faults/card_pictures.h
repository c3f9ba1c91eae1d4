// The pictures on the card folders that several processes share: JPEG files whose bytes follow
// from their names alone, so that every process can tell what a download of one must hold.
#pragma once

#include <stdio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/simcam/sample_jpeg.h"

namespace faults {

// Noise does not compress: some 30 KB, several pieces of the module's default size.
inline constexpr int kCardPictureWidth = 128;
inline constexpr int kCardPictureHeight = 96;

inline std::vector<unsigned char> CardPictureBytes(const std::string& name) {
  uint32_t state = 2166136261u;
  for (unsigned char byte : name) state = (state ^ byte) * 16777619u;
  simcam::RgbImage image(kCardPictureWidth, kCardPictureHeight);
  for (unsigned char& byte : image.rgb) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  return simcam::EncodeJpeg(image, 92);
}

// Written under another name first: a process reading the folder meanwhile never sees half a
// picture.
inline void PutCardPicture(const std::string& folder, const std::string& name) {
  const std::string part = folder + "/." + name + ".part";
  simcam::WriteFile(part, CardPictureBytes(name));
  std::rename(part.c_str(), (folder + "/" + name).c_str());
}

}  // namespace faults
