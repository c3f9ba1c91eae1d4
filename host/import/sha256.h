// SHA-256, the checksum that anyone can check a saved picture against with common tools
// (sha256sum, shasum -a 256, certutil): from the system's own well-kept implementation, OpenSSL's
// libcrypto on Linux and Windows' CNG (BCrypt), never one of camhost's own.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace host {

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Add(const void* bytes, size_t size);
  // The digest of everything added, as 64 lower-case hexadecimal digits; ends the hash, so Add
  // and Hex are not called again.
  std::string Hex();

  struct State;  // how this system's library keeps it

private:
  std::unique_ptr<State> state_;
};

// A digest's bytes as sha256sum writes them.
inline std::string HexDigits(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xf];
  }
  return text;
}

}  // namespace host
