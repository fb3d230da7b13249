// TDataPassword: one table password that a session knows.
//
// It holds the password text (letter case counts), the MD5 digest of its
// bytes and the cipher context made from that digest, with which the tables
// protected by the password are enciphered. A protected table stores the
// password's digest enciphered with the password's own cipher; CompareDigest
// tells whether such a stored value belongs to this password.
//
// Ownership of the cipher context: the object made by Initialize owns it
// and frees it when destroyed. A copy (Copy) shares the context without
// owning it; an open table keeps such a copy of the password it was opened
// with. That is why a session never frees a password before it ends: it
// keeps deleted ones aside, so the copies that open tables hold stay valid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "library/digest/md5.h"

namespace vortaq {

class TDataSession;

class TDataPassword {
 public:
  explicit TDataPassword(TDataSession& Owner) : FDataSession(&Owner) {}
  ~TDataPassword();

  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Keeps the text (cut to 255 characters), its digest and a new cipher
  // context over the digest; a context owned before is freed. Raises what
  // the engine's cipher set-up raises.
  void Initialize(std::string_view Password);
  // True when the texts are equal byte for byte.
  bool ComparePassword(std::string_view Value) const;
  // True when Value, deciphered with this password's cipher, is its digest.
  bool CompareDigest(const TMD5Digest& Value) const;
  // Takes over Value's text, digest and cipher context, without owning the
  // context.
  void Copy(const TDataPassword& Value);

  TDataSession* DataSession() const { return FDataSession; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  void* Data() const { return FData; }
  // The size of an owned context; 0 for a copy.
  std::uint32_t DataSize() const { return FDataSize; }
  bool OwnsData() const { return FOwnsData; }

 private:
  void FreeData();

  TDataSession* FDataSession;
  std::string FPassword;
  TMD5Digest FDigest{};
  void* FData = nullptr;
  std::uint32_t FDataSize = 0;
  bool FOwnsData = false;
};

}  // namespace vortaq
