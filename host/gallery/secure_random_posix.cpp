#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "host/gallery/secure_random.h"

namespace host {

bool SecureRandomBytes(std::span<uint8_t> bytes, std::string& error) {
  size_t filled = 0;
  while (filled < bytes.size()) {
    // Blocks only until the system's pool has been seeded once after boot.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::string("the system's random generator failed: ") + std::strerror(errno);
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace host
