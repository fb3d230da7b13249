// The requests a remote session makes of its server about the server
// itself and the logged-in user.
#include "core/sessions/data_session.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_MODIFYUSERPASSWORD = 840;
constexpr std::uint16_t REQUEST_GETDBNAMES = 900;
constexpr std::uint16_t REQUEST_GETPROCNAMES = 901;
constexpr std::uint16_t REQUEST_GETDBUSER = 990;
constexpr std::uint16_t REQUEST_GETSERVERNAME = 1090;
constexpr std::uint16_t REQUEST_GETSERVERDESC = 1100;
constexpr std::uint16_t REQUEST_GETDATETIME = 1240;
constexpr std::uint16_t REQUEST_GETUTCDATETIME = 1250;

std::string AskText(TDataSession& Session, std::uint16_t Code) {
  if (!Session.IsRemote()) return {};
  TRemoteRequest request(Session, Code);
  request.Exchange();
  return request.UnpackText();
}

double AskTime(TDataSession& Session, std::uint16_t Code) {
  if (!Session.IsRemote()) return 0;
  TRemoteRequest request(Session, Code);
  request.Exchange();
  return request.UnpackDouble();
}

void AskNames(TDataSession& Session, std::uint16_t Code, std::vector<std::string>& List) {
  List.clear();
  if (!Session.IsRemote()) return;
  TRemoteRequest request(Session, Code);
  request.Exchange();
  const std::int32_t count = request.UnpackInt32();
  // Each name is an item of at least 4 bytes: a count the reply cannot
  // hold runs into 15002 before the list grows past it.
  for (std::int32_t i = 0; i < count; ++i) List.push_back(request.UnpackText());
}

}  // namespace

std::string TDataSession::GetRemoteServerName() { return AskText(*this, REQUEST_GETSERVERNAME); }

std::string TDataSession::GetRemoteServerDescription() { return AskText(*this, REQUEST_GETSERVERDESC); }

double TDataSession::GetRemoteDateTime() { return AskTime(*this, REQUEST_GETDATETIME); }

double TDataSession::GetRemoteUTCDateTime() { return AskTime(*this, REQUEST_GETUTCDATETIME); }

void TDataSession::ModifyRemoteUserPassword(std::string_view UserName, std::string_view UserPassword) {
  if (!FIsRemote) return;
  TRemoteRequest request(*this, REQUEST_MODIFYUSERPASSWORD);
  request.PackText(UserName);
  request.PackText(UserPassword);
  request.Exchange();
}

void TDataSession::GetRemoteDatabaseNames(std::vector<std::string>& DatabaseNamesList) {
  AskNames(*this, REQUEST_GETDBNAMES, DatabaseNamesList);
}

void TDataSession::GetRemoteProcedureNames(std::vector<std::string>& ProcedureNamesList) {
  AskNames(*this, REQUEST_GETPROCNAMES, ProcedureNamesList);
}

void TDataSession::GetRemoteDatabaseUser(std::string_view DatabaseName, std::string_view AuthorizedUser,
                                         std::uint32_t& UserRights) {
  if (!FIsRemote) return;
  TRemoteRequest request(*this, REQUEST_GETDBUSER);
  request.PackText(DatabaseName);
  request.PackText(AuthorizedUser);
  request.Exchange();
  UserRights = static_cast<std::uint32_t>(request.UnpackInt32());
}

}  // namespace vortaq
