#include "catalogue/copy_text_to_buffer.h"

#include <algorithm>
#include <cstring>

namespace catalogue {

void CopyTextToBuffer(std::string_view text, char* buffer, int size) {
  if (buffer == nullptr || size < 1) return;
  const size_t room = static_cast<size_t>(size) - 1;
  const size_t copied = std::min(text.size(), room);
  // An empty view may have no data at all, and memcpy from null is undefined even for 0 bytes.
  if (copied > 0) std::memcpy(buffer, text.data(), copied);
  std::memset(buffer + copied, 0, room - copied);
  buffer[room] = 0;
}

}  // namespace catalogue
