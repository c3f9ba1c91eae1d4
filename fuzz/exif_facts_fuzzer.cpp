// Fuzz target: the simulated camera's own EXIF reader (the Windows build's, which has no libexif)
// on the input as a JPEG file's first bytes. It must never read out of bounds, and the embedded
// thumbnail it reports must be bytes of the input, in one piece.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "modules/simcam/exif_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader is given a vector of exactly the input, so that a read past it is caught.
  const std::vector<unsigned char> head(data, data + size);
  const simcam::ExifFacts facts = simcam::ReadExif(head);
  if (!facts.thumbnail.empty() && std::search(head.begin(), head.end(), facts.thumbnail.begin(),
                                              facts.thumbnail.end()) == head.end()) {
    std::fprintf(stderr, "ReadExif reported a thumbnail of %zu bytes the input does not hold\n",
                 facts.thumbnail.size());
    std::abort();
  }
  return 0;
}
