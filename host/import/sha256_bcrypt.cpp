// SHA-256 through Windows' own cryptography (CNG, bcrypt.dll), which every Windows since Vista
// has.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <stdexcept>
#include <vector>

#include "host/import/sha256.h"

namespace host {
namespace {

constexpr size_t kDigestBytes = 32;

void Check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) {
    throw std::runtime_error(std::string("Windows' SHA-256 failed: ") + what);
  }
}

}  // namespace

struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  Check(BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
        "open");
  // With no buffer of ours: the system keeps the hash's state itself (Windows 7 and later).
  Check(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0), "create");
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* bytes, size_t size) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  // BCryptHashData takes a 32-bit length.
  constexpr size_t kMaxPiece = 1u << 30;
  while (size > 0) {
    const size_t piece = size < kMaxPiece ? size : kMaxPiece;
    Check(BCryptHashData(state_->hash, const_cast<PUCHAR>(at), static_cast<ULONG>(piece), 0),
          "hash");
    at += piece;
    size -= piece;
  }
}

std::string Sha256::Hex() {
  unsigned char digest[kDigestBytes];
  Check(BCryptFinishHash(state_->hash, digest, sizeof digest, 0), "finish");
  return HexDigits(digest, sizeof digest);
}

}  // namespace host
