/*
 * Fills the caller's bytes in one call to Windows' own generator, naming no algorithm provider.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "host/gallery/secure_random.h"

namespace host {

bool SecureRandomBytes(std::span<uint8_t> bytes, std::string& error) {
  const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // An NTSTATUS below zero is an error; zero and above are success or information.
  if (status < 0) {
    error = "the system's random generator failed (status " +
            std::to_string(static_cast<unsigned long>(status)) + ")";
    return false;
  }
  return true;
}

}  // namespace host
