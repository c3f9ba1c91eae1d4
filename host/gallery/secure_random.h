// Random bytes from the operating system's cryptographic generator, for secrets such as the
// gallery's access token.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace host {

// Fills bytes; false, with error set, when the system's generator cannot be had.
bool SecureRandomBytes(std::span<uint8_t> bytes, std::string& error);

}  // namespace host
