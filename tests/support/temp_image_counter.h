// Where the next temporary image name search starts, so that a test gets names from a known place
// (defined beside the counter, in transfer/temp_image_path.cpp).
#pragma once

#include <cstdint>

namespace transfer {

void SetTempImageCounter(int16_t value);
int16_t TempImageCounter();

}  // namespace transfer
