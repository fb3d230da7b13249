// A remote cursor's BLOB requests on the wire, against a peer that plays the
// server with fixed handles and answers with the golden replies: every
// frame the client sends is the golden frame the reference codec wrote
// from the request's layout (tests/data/golden_messages.tsv), byte for
// byte, and what it reads from the golden replies shows in the requests
// that follow.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../handlers/cursor_items.h"
#include "core/directories/data_directory.h"
#include "core/engine/data_engine.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/definitions/table_definitions.h"
#include "library/values/stored_value.h"
#include "server/client/remote_connection.h"
#include "server/protocol/request_codes.h"
#include "support/fault_proxy.h"
#include "support/reference_codec.h"
#include "support/server_fixture.h"
#include "support/server_harness.h"
#include "support/test_peer.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace remote_blob_wire_test {

using testing::FaultProxy;
using testing::PeerExchange;
using testing::TBytes;
using testing::TestPeer;

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kObs = 2;

// The golden rows by name: items and frame.
struct TGolden {
  std::vector<TBytes> items;
  std::string frame;
};
std::map<std::string, TGolden> GoldenRows() {
  std::map<std::string, TGolden> rows;
  std::ifstream f(std::string(TEST_DATA_DIR) + "/golden_messages.tsv");
  for (std::string line; std::getline(f, line);) {
    const auto fields = testing::SplitFields(line);
    if (fields.size() == 7) rows[fields[0]] = {testing::ItemsOf(fields[5]), fields[6]};
  }
  return rows;
}

// The frames in a stretch of client bytes, each whole as it travelled.
std::vector<TBytes> Frames(const TBytes& Bytes) {
  std::vector<TBytes> frames;
  std::size_t at = 0;
  while (at + 27 <= Bytes.size()) {
    const std::uint32_t total = LoadLE32(Bytes.data() + at + 16);
    if (total < 27 || at + total > Bytes.size()) break;
    frames.emplace_back(Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        Bytes.begin() + static_cast<std::ptrdiff_t>(at + total));
    at += total;
  }
  return frames;
}

// Where item Index of an uncompressed, plain frame starts (after its length).
std::size_t ItemOffset(const TBytes& Frame, std::size_t Index) {
  std::size_t at = 27;
  for (std::size_t i = 0; i < Index; ++i) at += 4 + LoadLE32(Frame.data() + at);
  return at + 4;
}

class BlobWire : public ServerFixture {
 protected:
  BlobWire() : peer_(engine_) {
    RegisterRemoteClient();
    MakeTable();
    peer_.handler = [this](PeerExchange& x) { Serve(x); };
  }
  ~BlobWire() override {
    cursor_.reset();
    session_.reset();
    model_.reset();
    if (local_ != nullptr) engine_.CloseDataSession(local_);
  }

  // The table (Codigo, Obs memo; unique on Codigo) in a folder of this
  // side: the peer describes it to the client as the server would.
  void MakeTable() {
    local_ = engine_.StartDataSession();
    local_->SetInsideEngine(true);
    TDataDirectory* dir = local_->OpenDataDirectory("Local", folder_.Engine(""), false, true, false);
    // The rights a server's user with every right has on it.
    dir->SetServerRights((1u << drInsert) | (1u << drUpdate) | (1u << drDelete) | (1u << drRead));
    model_ = std::make_unique<TDataCursor>(*dir);
    model_->SetTableName("Memos");
    model_->SetExclusive(true);
    testing::ServerHarness::CreateMemoTable(*model_, true);
    model_->SetToBegin();
  }

  void Serve(PeerExchange& x) {
    switch (x.Code()) {
      case REQUEST_OPENDATADIR:
        return x.Reply(0, [](TMessageWriter& w) {
          w.PackInt32(11);
          w.PackBoolean(false);
        });
      case REQUEST_CREATECURSOR:
        return x.Reply(0, [](TMessageWriter& w) { w.PackInt32(21); });
      case 150:
        return x.Reply(0, [this](TMessageWriter& w) {
          PackStaticTableInfo(w, *model_, 42900);
          PackCursorState(w, *model_);
          w.PackByte(0);
        });
      case 640: {
        // The golden replies: the server's BLOB -5 holding four bytes for
        // the stored memo read, its new BLOB -6 for the memo written.
        TMessageReader& r = x.Request();
        r.UnpackInt32();
        r.UnpackWord();
        std::vector<std::uint8_t> record(model_->RecordSize());
        r.Unpack(record.data(), static_cast<std::int32_t>(record.size()));
        const bool stored = r.UnpackByte() == TDataCursor::kBlobRead;
        const std::vector<TBytes> items =
            golden_.at(stored ? "open BLOB reply" : "open BLOB for writing reply").items;
        return x.Reply(0, [&](TMessageWriter& w) {
          for (const TBytes& item : items) w.Pack(item.data(), static_cast<std::int32_t>(item.size()));
        });
      }
      case 270:
        return x.Reply(0, [this](TMessageWriter& w) { PackCursorState(w, *model_); });
      default:
        return x.Reply(0);
    }
  }

  TDataCursor& Open(std::uint16_t ProxyPort) {
    session_ = std::make_unique<TDataSession>(engine_);
    session_->SetIsRemote(true);
    session_->SetTimeOut(5);
    TRemoteClient* client = session_->RemoteClient();
    client->SetPort(ProxyPort);
    client->SetUserName("ann");
    client->SetPassword("segredo");
    session_->Connect();
    session_->Login();
    TDataDirectory* dir = session_->OpenDataDirectory("Vendas", "", true, false, false);
    cursor_ = std::make_unique<TDataCursor>(*dir);
    cursor_->SetTableName("Memos");
    cursor_->OpenCursor();
    return *cursor_;
  }

  const std::map<std::string, TGolden> golden_ = GoldenRows();
  testing::TempFolder folder_;
  TDataSession* local_ = nullptr;
  std::unique_ptr<TDataCursor> model_;
  TestPeer peer_;
  std::unique_ptr<TDataSession> session_;
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(BlobWire, OpenFreeFreeAllAndAnAppendCarryingABlobAreTheGoldenFrames) {
  FaultProxy proxy(peer_.Port());
  TDataCursor& c = Open(proxy.Port());
  ASSERT_EQ(c.RecordSize(), 40);
  ASSERT_EQ(c.GetFieldDefinition(kObs)->Offset, 30);
  ASSERT_EQ(c.GetBookmarkSize(), 5);
  const std::uint32_t obs = c.GetFieldDefinition(kObs)->Offset;

  proxy.recordUpstream = true;
  // A stored memo: read, freed; then every BLOB of the cursor let go.
  std::vector<std::uint8_t> stored(c.RecordSize(), 0);
  const std::int32_t seven = 7;
  c.PutField(kCodigo, stored.data(), &seven);
  stored[obs] = 1;
  StoreLE32(stored.data() + obs + 1, 3);
  StoreLE32(stored.data() + obs + 5, 9);
  std::int32_t size = -1;
  c.OpenBlob(kObs, stored.data(), TDataCursor::kBlobRead, false, false, size);
  EXPECT_EQ(size, 4);
  c.FreeBlob(kObs, stored.data(), false, false);
  c.FreeAllBlobs(true, false);
  // A new record whose memo is written with it.
  std::vector<std::uint8_t> fresh(c.RecordSize(), 0);
  const std::int32_t eight = 8;
  c.PutField(kCodigo, fresh.data(), &eight);
  c.OpenBlob(kObs, fresh.data(), TDataCursor::kBlobReadWrite, false, false, size);
  EXPECT_EQ(size, 0);
  c.PutBlob(kObs, fresh.data(), 0, "texto", 5, false);
  const std::uint32_t ownHandle = LoadLE32(fresh.data() + obs + 1);
  c.AppendRecord(fresh.data());
  proxy.recordUpstream = false;

  std::vector<TBytes> frames = Frames(proxy.TakeUpstream());
  const char* expected[] = {"open BLOB request", "free BLOB request", "free all BLOBs request",
                            "open BLOB for writing request", "append with a BLOB request"};
  ASSERT_EQ(frames.size(), std::size(expected));
  // The record of the append names the BLOB by this side's own handle,
  // which the server replaces by its own: the golden frame has the
  // server's there.
  TBytes& append = frames.back();
  const std::size_t at = ItemOffset(append, 4) + obs + 1;
  ASSERT_EQ(LoadLE32(append.data() + at), ownHandle);
  StoreLE32(append.data() + at, static_cast<std::uint32_t>(-6));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(expected[i]);
    ASSERT_EQ(golden_.count(expected[i]), 1u);
    EXPECT_EQ(testing::ToHex(frames[i]), golden_.at(expected[i]).frame);
  }
}

}  // namespace remote_blob_wire_test
}  // namespace
}  // namespace vortaq
