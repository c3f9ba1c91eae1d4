// SHA-256 through OpenSSL's libcrypto (its EVP interface, which picks the processor's SHA
// instructions where there are some).
#include <openssl/evp.h>

#include <new>
#include <stdexcept>

#include "host/import/sha256.h"

namespace host {
namespace {

// Fetched once: OpenSSL 3 otherwise looks the algorithm up again at every hash, a cost that a card
// of thousands of small pictures feels.
const EVP_MD* Algorithm() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr) throw std::bad_alloc();
  // Fails only without memory or with a broken libcrypto: no checksum is better than a wrong one.
  if (EVP_DigestInit_ex(state_->context, Algorithm(), nullptr) != 1) {
    throw std::runtime_error("OpenSSL's SHA-256 cannot be started");
  }
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* bytes, size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(state_->context, bytes, size) != 1) {
    throw std::runtime_error("OpenSSL's SHA-256 failed");
  }
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &size) != 1) {
    throw std::runtime_error("OpenSSL's SHA-256 failed");
  }
  return HexDigits(digest, size);
}

}  // namespace host
