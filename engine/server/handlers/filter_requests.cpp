// Expression and callback filters of a remote cursor.
//
// A filter's handle on the wire is a random id the server gives it (kept
// as the filter's remote id), looked up among the filters of the cursor
// named in the same request; 0 stands for every filter. A packed tree is
// rebuilt, checked and verified by the cursor before anything evaluates it
// (TDataCursor::AddPackedFilter); the server always owns it, whatever the
// client's FreeTokens says. A callback filter asks the client about each
// record the server evaluates, through the connection thread serving the
// session at that moment; the question names the filter by its handle
// after the record number.
#include <chrono>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "library/expression/exp_pack.h"
#include "cursor_items.h"
#include "server/handlers/server_thread.h"
#include "server/protocol/request_codes.h"
#include "server/server/database_server.h"
#include "server/sessions/server_session.h"

namespace vortaq {

namespace {

constexpr std::uint16_t REQUEST_ADDEXPRFILTER = 720;
constexpr std::uint16_t REQUEST_ADDCALLBACKFILTER = 730;
constexpr std::uint16_t REQUEST_DROPFILTER = 740;
constexpr std::uint16_t REQUEST_ACTIVATEFILTER = 750;
constexpr std::uint16_t REQUEST_DEACTIVATEFILTER = 760;
// Clients before this version send an unused byte before CalculateCosts.
constexpr std::int64_t kVersionNoFilterPadding = 41100;
constexpr std::int64_t kVersionFilterTime = 40600;

// The record passes only when the client says so; no answer (time-out,
// a broken connection) leaves it out.
bool ServerFilterCallback(TClientData ClientData, std::int32_t RecordSize, const std::uint8_t* RecordBuffer,
                          std::int32_t RecordNum) {
  TConnectionExchange* x = reinterpret_cast<TServerThread*>(ClientData)->Exchange();
  if (x == nullptr) return false;
  bool passes = true;
  const bool answered = x->WaitingCallback(
      [&](TMessageWriter& W) {
        W.PackWord(CALLBACK_FILTER);
        W.Pack(RecordBuffer, RecordSize);
        W.PackInt32(RecordNum);
        // Which of the cursor's callback filters asks; a client that does
        // not read it passes over the trailing item.
        if (const TFilter* asking = TFilter::Asking()) W.PackInt32(asking->RemoteID());
      },
      [&](TMessageReader& R) { passes = R.UnpackBoolean(); });
  return answered && passes;
}

// A fresh id for a filter of Cursor, unlike any of its others.
std::int32_t NewFilterID(TDataCursor& Cursor) {
  for (;;) {
    const auto id = static_cast<std::int32_t>(NewRandomHandle());
    bool taken = false;
    for (std::size_t i = 0; i < Cursor.FilterCount() && !taken; ++i) taken = Cursor.GetFilter(i)->RemoteID() == id;
    if (!taken) return id;
  }
}

// The filter of a handle; null for 0 (every filter). An id the cursor
// does not know is the cursor's own error (10050).
TFilter* FindFilter(TDataEngine& Engine, TDataCursor& Cursor, std::int32_t Handle) {
  if (Handle == 0) return nullptr;
  for (std::size_t i = 0; i < Cursor.FilterCount(); ++i) {
    if (Cursor.GetFilter(i)->RemoteID() == Handle) return Cursor.GetFilter(i);
  }
  Cursor.UpdateFiltersInEffect();
  TErrorNames names;
  names.TableName = Cursor.ProperTableName();
  names.DatabaseName = Cursor.ProperDataDirectoryName();
  Engine.RaiseError(VORTAQ_NOSUCHFILTER, names);
}

}  // namespace

bool TServerThread::HandleFilterRequest(TConnectionExchange& X, std::uint16_t Code) {
  if (Code < REQUEST_ADDEXPRFILTER || Code > REQUEST_DEACTIVATEFILTER || Code % 10 != 0) return false;
  TCursorItems items(*this, X);
  TMessageReader& r = X.Request();
  TDataCursor& cursor = items.UnpackOpenCursor();
  // The client's requests while it answers one of this cursor's callbacks
  // must leave its filters alone: the evaluation asking holds them.
  if (cursor.CallbackUnderWay()) FServer.Engine().RaiseError(VORTAQ_REMOTEINVREQUEST);
  switch (Code) {
    case REQUEST_ADDEXPRFILTER: {
      const std::int32_t size = r.UnpackInt32();
      if (size < 0) items.BadItems();
      const std::vector<std::uint8_t> tree = items.UnpackExact(static_cast<std::size_t>(size));
      TAddFilterOptions options;
      r.UnpackBoolean();  // FreeTokens: the server's tree is always the filter's
      options.UseExisting = r.UnpackBoolean();
      if (FClientVersion < kVersionNoFilterPadding) r.UnpackByte();
      options.CalculateCosts = r.UnpackBoolean();
      TFilter* filter = nullptr;
      cursor.AddPackedFilter(tree.data(), size, FClientVersion <= kOldExpTokenTypesVersion, options, filter);
      filter->SetRemoteID(NewFilterID(cursor));
      X.BeginPack(0);
      X.Reply().PackInt32(filter->RemoteID());
      X.Reply().PackByte(static_cast<std::uint8_t>(filter->OptimizeLevel()));
      break;
    }
    case REQUEST_ADDCALLBACKFILTER: {
      TAddFilterOptions options;
      options.UseExisting = r.UnpackBoolean();
      if (FClientVersion < kVersionNoFilterPadding) r.UnpackByte();
      options.CalculateCosts = r.UnpackBoolean();
      TFilter* filter = nullptr;
      cursor.AddFilter(reinterpret_cast<TClientData>(this), nullptr, nullptr, &ServerFilterCallback, options, filter);
      filter->SetRemoteID(NewFilterID(cursor));
      X.BeginPack(0);
      X.Reply().PackInt32(filter->RemoteID());
      break;
    }
    default: {
      items.UnpackPosition(cursor);
      TFilter* filter = FindFilter(FServer.Engine(), cursor, r.UnpackInt32());
      if (Code == REQUEST_DROPFILTER) cursor.DropFilter(filter, true);
      if (Code == REQUEST_ACTIVATEFILTER) cursor.ActivateFilter(filter);
      if (Code == REQUEST_DEACTIVATEFILTER) cursor.DeactivateFilter(filter);
      X.BeginPack(0);
      if (Code == REQUEST_ACTIVATEFILTER && FClientVersion >= kVersionFilterTime) {
        X.Reply().PackDouble(cursor.FilterExecutionTime());
      }
      items.PackCursorInfo(cursor);
      break;
    }
  }
  X.EndPack();
  return true;
}

}  // namespace vortaq
