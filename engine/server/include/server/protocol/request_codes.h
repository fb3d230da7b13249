// The codes of the remote protocol's requests and server callbacks.
//
// Request codes are unsigned 16-bit values shared by client and server; the
// codes that belong to one concern (cursors, statements, the session's own
// requests) are named where that concern packs its items. Named here are
// the handshake and the messages that the framing itself sends.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq {

inline constexpr std::uint16_t REQUEST_CONNECTPARAMS = 0;
inline constexpr std::uint16_t REQUEST_PING = 1;
inline constexpr std::uint16_t REQUEST_RECONNECT = 10;
inline constexpr std::uint16_t REQUEST_LOGIN = 20;
inline constexpr std::uint16_t REQUEST_LOGOUT = 30;
inline constexpr std::uint16_t REQUEST_CALLBACKRESPONSE = 780;

// Server callbacks: the first item of a reply whose result is 11284.
inline constexpr std::uint16_t CALLBACK_PASSWORD = 0;
inline constexpr std::uint16_t CALLBACK_FILTER = 1;
inline constexpr std::uint16_t CALLBACK_PROGRESS = 2;
inline constexpr std::uint16_t CALLBACK_ABORTPROGRESS = 3;
inline constexpr std::uint16_t CALLBACK_STEPPEDPROGRESS = 4;
inline constexpr std::uint16_t CALLBACK_LOG = 5;
inline constexpr std::uint16_t CALLBACK_DATALOST = 6;
inline constexpr std::uint16_t CALLBACK_PROCEDUREPROGRESS = 7;
inline constexpr std::uint16_t CALLBACK_CACHEERROR = 8;

// The constant name of a request code ("REQUEST_PING"), for trace records
// and the server's log; empty for a code that is not a request and for 840.
std::string TranslateRequestConstant(std::uint16_t Value);

}  // namespace vortaq
