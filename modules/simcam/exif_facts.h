// The simulated camera reads EXIF blocks with the modules' shared reader.
#pragma once

#include "modules/kit/exif_facts.h"

namespace simcam {

using modulekit::ExifFacts;
using modulekit::ReadExif;

}  // namespace simcam
