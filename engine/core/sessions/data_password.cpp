// Table passwords: digest, cipher context and the comparisons.
#include "core/sessions/data_password.h"

#include <cstdlib>
#include <cstring>

#include "base/short_string.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"

namespace vortaq {

TDataPassword::~TDataPassword() {
  FreeData();
}

void TDataPassword::FreeData() {
  if (FOwnsData) std::free(FData);
  FData = nullptr;
  FDataSize = 0;
  FOwnsData = false;
}

void TDataPassword::Initialize(std::string_view Password) {
  FreeData();
  FPassword = CutShortText(Password);
  FDigest = MD5DigestOfString(FPassword);
  void* data = nullptr;
  std::uint32_t size = 0;
  FDataSession->Engine().CryptoInit(&FDigest, sizeof FDigest, data, size);
  FData = data;
  FDataSize = size;
  // Whatever size its maker gave, a context made here is freed here.
  FOwnsData = data != nullptr;
}

bool TDataPassword::ComparePassword(std::string_view Value) const {
  // Two texts that a locale calls equal but whose bytes differ have
  // different digests: only equal bytes are the same password.
  return FPassword == Value;
}

bool TDataPassword::CompareDigest(const TMD5Digest& Value) const {
  if (FData == nullptr) return false;
  TMD5Digest copy = Value;
  FDataSession->Engine().Decrypt(FData, &copy, sizeof copy);
  return SameMD5Digest(copy, FDigest);
}

void TDataPassword::Copy(const TDataPassword& Value) {
  if (&Value == this) return;
  FreeData();
  FPassword = Value.FPassword;
  FDigest = Value.FDigest;
  FData = Value.FData;
}

}  // namespace vortaq
