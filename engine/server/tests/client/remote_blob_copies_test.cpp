// The server's open BLOBs of a remote cursor stay in step with the client's:
// a clone nobody takes leaves no copy open on the server, and an open whose
// reply was lost on the way leaves no second BLOB behind when it is sent
// again. The server runs in this process, so its BLOB buffers are counted
// in the handle registry beside the client's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/definitions/table_definitions.h"
#include "library/objects/safe_object.h"
#include "library/values/stored_value.h"
#include "support/fault_proxy.h"
#include "support/server_harness.h"

namespace vortaq {
namespace {
namespace remote_blob_copies_test {

using testing::FaultProxy;
using testing::ServerHarness;

constexpr std::uint16_t kCodigo = 1;
constexpr std::uint16_t kObs = 2;  // memo

// BLOB buffers alive in the process: the client's and the server's.
std::size_t LiveBlobs() { return TSafeObject::LiveCount(TSafeObjectKind::BlobBuffer); }

// A session on the harness's Loja (through Port when given) with the table
// Memos (Codigo, Obs) holding one record whose memo is Text.
class BlobCopies : public ::testing::Test {
 protected:
  void Connect(std::uint16_t Port = 0) {
    session_ = h_.Client("ann", "segredo", Port);
    directory_ = session_->OpenDataDirectory("Loja", "", false, false, true);
    {
      TDataCursor maker(*directory_);
      maker.SetTableName("Memos");
      maker.SetExclusive(true);
      ServerHarness::CreateMemoTable(maker);
    }
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("Memos");
    cursor_->OpenCursor();
    TDataCursor& c = *cursor_;
    std::vector<std::uint8_t> record(c.RecordSize(), 0);
    const std::int32_t codigo = 1;
    c.PutField(kCodigo, record.data(), &codigo);
    std::int32_t size = -1;
    c.OpenBlob(kObs, record.data(), TDataCursor::kBlobReadWrite, false, false, size);
    c.PutBlob(kObs, record.data(), 0, text_.data(), static_cast<std::int32_t>(text_.size()), false);
    c.AppendRecord(record.data());
    c.FreeBlob(kObs, record.data(), false, false);
  }
  ~BlobCopies() override {
    cursor_.reset();
    if (session_ && directory_ != nullptr) session_->CloseDataDirectory(directory_, false);
    session_.reset();
  }
  // The server's open BLOBs: every live one that is not the client's.
  std::size_t ServerBlobs() const { return LiveBlobs() - cursor_->OpenBlobCount(); }
  // The first record, read afresh.
  std::vector<std::uint8_t> First() {
    std::vector<std::uint8_t> record(cursor_->RecordSize());
    cursor_->SetToBegin();
    EXPECT_EQ(cursor_->GetNextRecord(record.data()), 0);
    return record;
  }

  const std::string text_ = std::string(3000, 'm') + " fim";
  ServerHarness h_;
  std::unique_ptr<TDataSession> session_;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(BlobCopies, ACloneWithoutABufferLeavesNoCopyOpenOnTheServer) {
  Connect();
  TDataCursor& c = *cursor_;
  First();
  ASSERT_EQ(ServerBlobs(), 0u);
  EXPECT_EQ(c.CloneCurrentRecord(nullptr), 0);
  EXPECT_EQ(ServerBlobs(), 0u);
  EXPECT_EQ(c.OpenBlobCount(), 0u);

  // With a buffer the copy stays open on both sides until the insert uses it.
  std::vector<std::uint8_t> clone(c.RecordSize());
  ASSERT_EQ(c.CloneCurrentRecord(clone.data()), 0);
  EXPECT_EQ(c.OpenBlobCount(), 1u);
  EXPECT_EQ(ServerBlobs(), 1u);
  const std::int32_t codigo = 2;
  c.PutField(kCodigo, clone.data(), &codigo);
  c.AppendRecord(clone.data());
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  EXPECT_EQ(ServerBlobs(), 0u);
  EXPECT_EQ(c.GetRecordCount(), 2);
}

TEST_F(BlobCopies, AnOpenSentAgainAfterALostReplyLeavesOneBlobOnTheServer) {
  FaultProxy proxy(h_.Port());
  Connect(proxy.Port());
  TDataCursor& c = *cursor_;
  for (const std::uint8_t mode : {TDataCursor::kBlobRead, TDataCursor::kBlobReadWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::vector<std::uint8_t> record = First();
    ASSERT_EQ(ServerBlobs(), 0u);
    const int connections = proxy.Connections();
    proxy.dropNextReply = true;
    std::int32_t size = -1;
    c.OpenBlob(kObs, record.data(), mode, false, false, size);
    EXPECT_EQ(proxy.Connections(), connections + 1);
    EXPECT_EQ(size, static_cast<std::int32_t>(text_.size()));
    std::string read(text_.size(), '\0');
    std::int32_t got = 0;
    c.GetBlob(kObs, record.data(), 0, read.data(), size, got, false);
    EXPECT_EQ(read, text_);
    EXPECT_EQ(c.OpenBlobCount(), 1u);
    EXPECT_EQ(ServerBlobs(), 1u);
    c.FreeBlob(kObs, record.data(), false, false);
    EXPECT_EQ(c.OpenBlobCount(), 0u);
    EXPECT_EQ(ServerBlobs(), 0u);
  }

  // The same BLOB opened again on a copy of the record after the connection
  // dropped while idle is a second use of it, and both uses free in turn.
  std::vector<std::uint8_t> a = First();
  std::vector<std::uint8_t> b = a;
  std::int32_t size = -1;
  c.OpenBlob(kObs, a.data(), TDataCursor::kBlobRead, false, false, size);
  proxy.DropAll();
  c.OpenBlob(kObs, b.data(), TDataCursor::kBlobRead, false, false, size);
  EXPECT_EQ(size, static_cast<std::int32_t>(text_.size()));
  EXPECT_EQ(ServerBlobs(), c.OpenBlobCount());
  c.FreeBlob(kObs, a.data(), false, false);
  std::int32_t left = -1;
  c.GetBlobSize(kObs, b.data(), left, false);
  EXPECT_EQ(left, size);
  c.FreeBlob(kObs, b.data(), false, false);
  EXPECT_EQ(c.OpenBlobCount(), 0u);
  EXPECT_EQ(ServerBlobs(), 0u);
}

}  // namespace remote_blob_copies_test
}  // namespace
}  // namespace vortaq
