#include "modules/simcam/jpeg_frame.h"

#include <optional>

#include "modules/kit/jpeg_bounds.h"

namespace simcam {

void CheckDecodeCost(const std::vector<unsigned char>& jpeg, bool head) {
  std::optional<modulekit::JpegLayout> layout = modulekit::ReadJpegLayout(jpeg.data(), jpeg.size());
  if (!layout) return;
  // A head that ends before the first scan tells the frame's kind only.
  if (head && !layout->reachedScan) layout->buffersWholeImage = !layout->sequential;
  modulekit::CheckDecodeCost(*layout);
}

}  // namespace simcam
