// TDataLogRecord: one record of the database server's log, as the server
// hands it to the host. Its layout is fixed (packed, little-endian; each
// text a length byte and a fixed capacity of characters), 416 bytes:
//
//   offset  size  field
//   0       8     DateTime (local, days since 1899-12-30)
//   8       1     Category (TLogCategory)
//   9       1     EventType (TLogEventType)
//   10      256   Text
//   266     8     ServerVersion (scaled by 10000)
//   274     8     ClientVersion (0 without a client)
//   282     61    ClientAddress
//   343     1     ClientEncrypted
//   344     31    ClientUser
//   375     2     ClientRequest
//   377     31    ClientRequestName
//   408     4     ClientThread
//   412     4     ClientSession
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortaq {

#pragma pack(push, 1)
struct TDataLogRecord {
  double DateTime = 0;
  std::uint8_t Category = 0;
  std::uint8_t EventType = 0;
  std::uint8_t Text[256] = {};
  std::int64_t ServerVersion = 0;
  std::int64_t ClientVersion = 0;
  std::uint8_t ClientAddress[61] = {};
  std::uint8_t ClientEncrypted = 0;
  std::uint8_t ClientUser[31] = {};
  std::uint16_t ClientRequest = 0;
  std::uint8_t ClientRequestName[31] = {};
  std::int32_t ClientThread = 0;
  std::int32_t ClientSession = 0;
};
#pragma pack(pop)
static_assert(sizeof(TDataLogRecord) == 416);

// Stores Value, cut to the field's capacity, as a length byte and the
// characters; ReadLogText gives it back.
template <std::size_t N>
void StoreLogText(std::uint8_t (&Field)[N], std::string_view Value) {
  const std::size_t n = Value.size() < N - 1 ? Value.size() : N - 1;
  Field[0] = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) Field[i + 1] = static_cast<std::uint8_t>(Value[i]);
}
template <std::size_t N>
std::string ReadLogText(const std::uint8_t (&Field)[N]) {
  const std::size_t n = Field[0] < N - 1 ? Field[0] : N - 1;
  return std::string(reinterpret_cast<const char*>(Field) + 1, n);
}

}  // namespace vortaq
