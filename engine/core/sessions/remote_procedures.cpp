// Server procedures: the client's call (request 1251) and the server's
// local run through the host's callback (contracts in data_session.h and
// parameter_list.h).
#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "core/sessions/parameter_list.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_PROCEDURE_CODE = 1251;
// No reply is larger than a message may be.
constexpr std::int64_t kMaxReplyItems = 256 * 1024 * 1024;

}  // namespace

void TDataSession::CallRemoteProcedure(std::string_view ProcedureName, const TParameterList& Input,
                                       TParameterList& Output) {
  Output.Clear();
  if (!IsRemote()) FEngine.RaiseError(VORTAQ_REMOTECOMMLOST);
  auto raise = [this](std::uint16_t Code) { FEngine.RaiseError(Code); };
  CheckParameterList(Input, raise);
  TRemoteRequest request(*this, REQUEST_PROCEDURE_CODE);
  request.PackText(ProcedureName);
  PackParameterList(request, Input);
  request.Exchange();
  TRemoteClient& client = request.Client();
  try {
    UnpackParameterList(client, kMaxReplyItems, Output, raise);
  } catch (...) {
    Output.Clear();
    throw;
  }
}

void TDataSession::ServerProcedure(std::string_view ProcedureName, TServerProcedureParams& Params) {
  Params.Output.Clear();
  pServerProcedureCallback callback = FEngine.ServerProcedureCallback();
  if (callback == nullptr) return;
  std::string name(ProcedureName);
  const bool inside = FInsideEngine;
  SetInsideEngine(true);
  try {
    callback(FEngine.ServerProcedureClientData(), this, name, Params);
  } catch (...) {
    SetInsideEngine(inside);
    throw;
  }
  SetInsideEngine(inside);
}

}  // namespace vortaq
