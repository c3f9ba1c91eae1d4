// Copies one of the system's texts into a host buffer of an explicit size.
#pragma once

#include <string_view>

namespace catalogue {

// At most size-1 bytes of the text, the rest of those size-1 bytes zero, and byte size-1 zero. A
// null buffer or a size below 1 receives nothing.
void CopyTextToBuffer(std::string_view text, char* buffer, int size);

}  // namespace catalogue
