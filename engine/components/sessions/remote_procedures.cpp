// The session component's remote procedures: RemoteParams carried to the
// server's procedure and back, and the progress a server procedure sends
// its caller.
#include "components/engine/vortaq_engine.h"
#include "components/params/vortaq_params.h"
#include "components/sessions/vortaq_session.h"
#include "core/sessions/data_session.h"
#include "core/sessions/parameter_list.h"
#include "db/values/engine_text.h"

namespace vortaq::components {

TVORTAQParam* TVORTAQSession::RemoteParamByName(const std::string& Value) const {
  return FRemoteParams->ParamByName(Value);
}

void TVORTAQSession::CallRemoteProcedure(const std::string& ProcedureName) {
  CheckActive();
  const TParameterList input = FRemoteParams->CreateParameterList();
  TParameterList output;
  FHandle->CallRemoteProcedure(CutShortText(db::ToEngineText(ProcedureName)), input, output);
  FRemoteParams->LoadParameterList(output);
}

void TVORTAQSession::SendProcedureProgress(const std::string& Status, std::uint16_t PercentDone,
                                           bool& Abort) {
  if (FEngine->EngineType() != etServer || !FAcquiredHandle || FHandle == nullptr) return;
  std::string status = CutShortText(db::ToEngineText(Status));
  FHandle->DoProcedureProgress(status, PercentDone, Abort);
}

}  // namespace vortaq::components
