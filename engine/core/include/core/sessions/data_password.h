// TDataPassword: one table password known to a session: the text, its MD5
// digest and the cipher key data made from the digest.
//
// A table protected by a password stores the password's check value: the
// MD5 digest of the text, enciphered with the cipher keyed by that same
// digest. CompareDigest tells whether a stored check value belongs to this
// password; the key data enciphers the table's definitions, records, pages
// and blocks.
//
// The key data is shared, never copied: a copy (the password an open table
// keeps) holds the same key data as the session's password and keeps it
// alive, so a table can still write after its password was deleted from
// the session, or the session's password objects were freed before the
// table closed. Key data belongs to one session, used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "library/digest/md5.h"

namespace vortaq {

class TDataSession;

class TDataPassword {
 public:
  // Owner may be null only for a password that is never initialised (an
  // empty copy).
  explicit TDataPassword(TDataSession* Owner);

  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Keeps the text (at most 255 characters), its digest and the key data
  // made by the engine's CryptoInit over the 16 digest bytes.
  void Initialize(std::string_view Password);
  // True when the texts are equal, letter case significant.
  bool ComparePassword(std::string_view Value) const;
  // Deciphers a copy of Value with the key data: true when it is Digest,
  // that is when Value is this password's stored check value.
  bool CompareDigest(const TMD5Digest& Value) const;
  // Takes over Value's text, digest and key data (shared, see above).
  void Copy(const TDataPassword& Value);
  // Back to no password.
  void Clear();

  TDataSession* DataSession() const { return FDataSession; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  // The key data; null while there is none.
  void* Data() const { return FData.get(); }
  std::uint32_t DataSize() const { return FDataSize; }

 private:
  TDataSession* FDataSession;
  std::string FPassword;
  TMD5Digest FDigest{};
  std::shared_ptr<void> FData;
  std::uint32_t FDataSize = 0;
};

}  // namespace vortaq
