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
namespace {

// The travelling form of a parameter buffer: the same definitions and
// value area; each BLOB slot's 1-based index names its entry of Blobs.
TParameterList ListOf(const TParamBuffer& Buffer) {
  TParameterList list;
  list.Definitions = Buffer.Definitions;
  list.Data = Buffer.ParamData;
  for (const TParamBlob& blob : Buffer.Blobs)
    list.Blobs.emplace_back(blob.Data, blob.Data + blob.Length);
  return list;
}

}  // namespace

TVORTAQParam* TVORTAQSession::RemoteParamByName(const std::string& Value) const {
  return FRemoteParams->ParamByName(Value);
}

void TVORTAQSession::CallRemoteProcedure(const std::string& ProcedureName) {
  CheckActive();
  const TParameterList input = ListOf(FRemoteParams->CreateParamBuffer());
  TParameterList output;
  FHandle->CallRemoteProcedure(CutShortText(db::ToEngineText(ProcedureName)), input, output);
  std::vector<const TFieldDefinition*> defs;
  for (const TFieldDefinition& def : output.Definitions) defs.push_back(&def);
  std::vector<TParamBlob> blobs;
  for (const std::vector<std::uint8_t>& blob : output.Blobs)
    blobs.push_back({blob.data(), static_cast<std::uint32_t>(blob.size())});
  FRemoteParams->LoadParamBuffer({defs, output.Data, blobs});
}

void TVORTAQSession::SendProcedureProgress(const std::string& Status, std::uint16_t PercentDone,
                                           bool& Abort) {
  if (FEngine->EngineType() != etServer || !FAcquiredHandle || FHandle == nullptr) return;
  std::string status = CutShortText(db::ToEngineText(Status));
  FHandle->DoProcedureProgress(status, PercentDone, Abort);
}

}  // namespace vortaq::components
