/*
 * Keeps one password as text, as its MD5 digest and as cipher data made from that digest, so it
 * can be matched by text or by an enciphered digest. Initialize has to run before CompareDigest
 * can match.
 */
#include "core/sessions/data_password.h"

#include <cstdlib>

#include "base/short_string.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "library/text/locale_compare.h"

namespace vortaq {

TDataPassword::TDataPassword(TDataSession* Owner) : FDataSession(Owner) {}

void TDataPassword::Initialize(std::string_view Password) {
  FPassword = CutShortText(Password);
  FDigest = MD5DigestOfString(FPassword);
  void* data = nullptr;
  std::uint32_t size = 0;
  FDataSession->Engine().CryptoInit(&FDigest, sizeof FDigest, data, size);
  // Shared ownership lets Copy hand the same block to another password; the last holder frees it.
  FData = std::shared_ptr<void>(data, [](void* p) { std::free(p); });
  FDataSize = size;
}

bool TDataPassword::ComparePassword(std::string_view Value) const {
  return AnsiCompareStr(FPassword, Value) == 0;
}

bool TDataPassword::CompareDigest(const TMD5Digest& Value) const {
  if (FData == nullptr || FDataSession == nullptr) return false;
  // Decrypt works in place, so it gets a copy and the caller's digest stays enciphered.
  TMD5Digest copy = Value;
  FDataSession->Engine().Decrypt(FData.get(), &copy, sizeof copy);
  return SameMD5Digest(copy, FDigest);
}

void TDataPassword::Copy(const TDataPassword& Value) {
  if (&Value == this) return;
  if (Value.FDataSession != nullptr) FDataSession = Value.FDataSession;
  FPassword = Value.FPassword;
  FDigest = Value.FDigest;
  FData = Value.FData;
  FDataSize = Value.FDataSize;
}

void TDataPassword::Clear() {
  FPassword.clear();
  FDigest = TMD5Digest{};
  FData.reset();
  FDataSize = 0;
}

}  // namespace vortaq
