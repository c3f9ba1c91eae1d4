// The simulated camera fits its decoded pictures with the modules' shared thumbnailer.
#pragma once

#include "modules/kit/thumbnail_fit.h"
#include "modules/simcam/simcam_control.h"

namespace simcam {

using modulekit::DecodedPicture;
using modulekit::FitDecoded;
using modulekit::NeededDecodeSize;
using modulekit::PixelSize;

static_assert(modulekit::kThumbnailWidth == kSimcamThumbnailWidth &&
              modulekit::kThumbnailHeight == kSimcamThumbnailHeight &&
              modulekit::kThumbnailBytes == kSimcamThumbnailBytes);

}  // namespace simcam
