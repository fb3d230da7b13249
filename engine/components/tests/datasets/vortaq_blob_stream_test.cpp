// The BLOB stream of the datasets: its modes, what stays open between
// streams of one edit, what post and cancel make of it, the guards on
// positions, sizes and read streams, and random operation sequences
// against a std::string model (VORTAQ_BLOB_STREAM_SEQUENCES sequences,
// default 40).
#include "components/datasets/vortaq_blob_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "db/datasets/data_source.h"
#include "support/database_support.h"
#include "support/table_dataset.h"

namespace vortaq::components {
namespace {
namespace vortaq_blob_stream_test {

using testing::DataSetTest;
using testing::ErrorOf;
using testing::TTableDataSet;

class BlobStream : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // Both rows are inserted without a BLOB, so foto starts out null.
    Sql("CREATE TABLE f (n INTEGER, foto BLOB, obs MEMO, PRIMARY KEY (n))");
    Sql("INSERT INTO f (n) VALUES (1)");
    Sql("INSERT INTO f (n) VALUES (2)");
    table = Table("f");
    table->Open();
    source.SetDataSet(table.get());
    // A null Field is a notice about the whole record. Only notices that name a field are counted,
    // so the tests can tell a BLOB change from an edit, post or scroll.
    source.OnDataChange = [this](db::TObject*, db::TField* Field) {
      if (Field != nullptr) ++fieldChanges;
    };
  }

  void TearDown() override {
    // The source is a member and outlives TearDown, so it is detached before the table it points
    // to is destroyed.
    source.SetDataSet(nullptr);
    table.reset();
    DataSetTest::TearDown();
  }

  db::TBlobField& Foto() { return *dynamic_cast<db::TBlobField*>(table->FieldByName("foto")); }
  std::unique_ptr<TVORTAQBlobStream> Stream(db::TBlobStreamMode Mode) {
    // CreateBlobStream returns the base stream type; ownership moves over to a pointer of the
    // concrete type, which the tests need for calls such as Opened and Modified.
    std::unique_ptr<db::TStream> s = table->CreateBlobStream(&Foto(), Mode);
    return std::unique_ptr<TVORTAQBlobStream>(dynamic_cast<TVORTAQBlobStream*>(s.release()));
  }
  // Leaves the position at the end of the BLOB, so a caller that goes on at another place must
  // seek first.
  static std::string ReadAll(db::TStream& Stream) {
    std::string bytes(static_cast<std::size_t>(Stream.Size()), '\0');
    Stream.Seek(0, db::soBeginning);
    const std::int64_t read = Stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(read));
    return bytes;
  }
  static void WriteText(db::TStream& Stream, const std::string& Text) {
    // A failed ASSERT returns from this helper only; the test that called it carries on.
    ASSERT_EQ(Stream.Write(Text.data(), static_cast<std::int64_t>(Text.size())),
              static_cast<std::int64_t>(Text.size()));
  }
  // The stored BLOB of the first row, read by another dataset.
  std::string Stored() {
    // A newly opened dataset stands on the first row and has no part in the edit of the table
    // under test, so it sees only what was posted.
    auto reader = Table("f");
    reader->Open();
    return dynamic_cast<db::TBlobField*>(reader->FieldByName("foto"))->AsBytes();
  }

  std::unique_ptr<TTableDataSet> table;
  db::TDataSource source{nullptr};
  int fieldChanges = 0;
};

TEST_F(BlobStream, WriteStreamsStayOpenUntilPost) {
  table->Edit();
  {
    auto s = Stream(db::bmWrite);
    WriteText(*s, "abc");
  }
  EXPECT_TRUE(Foto().Modified());
  EXPECT_EQ(fieldChanges, 1);
  {
    // A second writing stream of the edit works on the first one's BLOB.
    auto s = Stream(db::bmReadWrite);
    EXPECT_EQ(ReadAll(*s), "abc");
    s->Seek(0, db::soEnd);
    WriteText(*s, "def");
  }
  EXPECT_EQ(Foto().AsBytes(), "abcdef");
  // The edit is still pending: its own field reads abcdef while another dataset still finds
  // nothing.
  EXPECT_EQ(Stored(), "");
  table->Post();
  EXPECT_FALSE(Foto().Modified());
  EXPECT_EQ(Stored(), "abcdef");
  EXPECT_EQ(Foto().AsBytes(), "abcdef");
}

TEST_F(BlobStream, ModesOnABlobWithData) {
  table->Edit();
  Foto().SetAsBytes("dados");
  table->Post();
  // The setup above changed the field as well, so the count starts again here.
  fieldChanges = 0;
  table->Edit();
  {
    // Reading and writing nothing is no change.
    auto s = Stream(db::bmReadWrite);
    EXPECT_EQ(ReadAll(*s), "dados");
  }
  EXPECT_FALSE(Foto().Modified());
  EXPECT_EQ(fieldChanges, 0);
  {
    // A write stream starts empty, and that is a change by itself.
    auto s = Stream(db::bmWrite);
    EXPECT_EQ(s->Size(), 0);
  }
  EXPECT_TRUE(Foto().Modified());
  EXPECT_EQ(fieldChanges, 1);
  // Emptying the BLOB makes the field null already during the edit, before any post.
  EXPECT_TRUE(Foto().IsNull());
  // Cancel gives the change up.
  table->Cancel();
  EXPECT_EQ(Foto().AsBytes(), "dados");
  EXPECT_EQ(Stored(), "dados");
}

TEST_F(BlobStream, WritingNeedsAnEditAndAWritableField) {
  // The table is only browsing here. The field's own read-only setting is checked separately
  // below, once the table is in edit.
  EXPECT_EQ(ErrorOf([&] { Stream(db::bmWrite); }), "Table is not in edit or insert mode");
  table->Edit();
  Foto().SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { Stream(db::bmReadWrite); }), "Field 'foto' cannot be modified");
  Foto().SetReadOnly(false);
  table->Cancel();
}

TEST_F(BlobStream, CancelOfAnInsertDiscardsItsBlob) {
  table->Insert();
  table->FieldByName("n")->SetAsInteger(3);
  Foto().SetAsBytes("novo");
  table->Cancel();
  EXPECT_EQ(table->RecordCount(), 2);
  // The same key is free again because the cancelled insert stored nothing. The new record never
  // touches foto, so any bytes in it would be left over from the cancelled one.
  table->Insert();
  table->FieldByName("n")->SetAsInteger(3);
  table->Post();
  EXPECT_TRUE(Foto().IsNull());
  EXPECT_EQ(Foto().AsBytes(), "");
}

TEST_F(BlobStream, PostAndCancelLeaveNoBlobOpen) {
  // More edits than the cursor can hold open BLOBs at once.
  for (int i = 0; i < 300; ++i) {
    table->Edit();
    Foto().SetAsBytes("foto " + std::to_string(i));
    if (i % 2 == 0)
      table->Post();
    else
      table->Cancel();
    // Checked after every round, so a BLOB left open is reported at the edit that caused it and
    // not when the cursor runs out.
    ASSERT_EQ(table->Handle()->OpenBlobCount(), 0u) << "edit " << i;
  }
  // Even rounds post and odd ones cancel, so the last of the 300 to be stored is 298, not 299.
  EXPECT_EQ(Stored(), "foto 298");
}

TEST_F(BlobStream, NegativePositionsAndSizesChangeNothing) {
  table->Edit();
  Foto().SetAsBytes("0123456789");
  fieldChanges = 0;
  auto s = Stream(db::bmReadWrite);
  // Seek does not clamp: the position really becomes -10. Reads and writes from there transfer
  // nothing and leave it where it is.
  EXPECT_EQ(s->Seek(-10, db::soBeginning), -10);
  char buffer[8] = {};
  EXPECT_EQ(s->Read(buffer, 4), 0);
  EXPECT_EQ(s->Write("xy", 2), 0);
  EXPECT_EQ(s->Position(), -10);
  s->SetSize(-1);
  // Back at a valid position, so the calls below are refused for their zero or negative counts
  // alone.
  s->Seek(2, db::soBeginning);
  EXPECT_EQ(s->Write("xy", 0), 0);
  EXPECT_EQ(s->Write("xy", -5), 0);
  EXPECT_EQ(s->Read(buffer, -1), 0);
  EXPECT_EQ(s->Position(), 2);
  EXPECT_FALSE(s->Modified());
  EXPECT_EQ(ReadAll(*s), "0123456789");
  // The stream is destroyed before the count is checked, so a notice sent while it closes would be
  // caught too.
  s.reset();
  EXPECT_EQ(fieldChanges, 0);
  table->Post();
  EXPECT_EQ(Stored(), "0123456789");
}

TEST_F(BlobStream, AReadStreamWritesNothing) {
  table->Edit();
  Foto().SetAsBytes("leitura");
  table->Post();
  fieldChanges = 0;
  table->Edit();
  {
    auto s = Stream(db::bmRead);
    EXPECT_EQ(s->Write("xyz", 3), 0);
    // If it took effect, this would cut the BLOB to "le", and the Truncate at position 1 to "l";
    // the full text read below shows that neither did.
    s->SetSize(2);
    s->Seek(1, db::soBeginning);
    s->Truncate();
    EXPECT_FALSE(s->Modified());
    EXPECT_EQ(ReadAll(*s), "leitura");
  }
  EXPECT_FALSE(Foto().Modified());
  EXPECT_EQ(fieldChanges, 0);
  table->Post();
  EXPECT_EQ(Stored(), "leitura");
  // Browsing: a read stream is all there is.
  auto s = Stream(db::bmRead);
  EXPECT_EQ(s->Write("x", 1), 0);
  EXPECT_EQ(ReadAll(*s), "leitura");
}

TEST_F(BlobStream, AnEmptyDataSetGivesAClosedStream) {
  Sql("DELETE FROM f");
  // Reopened because the rows were deleted by a separate statement; the table now starts with no
  // current record.
  table->Close();
  table->Open();
  // Even without a record the caller gets a stream object, one that is closed and answers 0 to
  // reads and size.
  auto s = Stream(db::bmRead);
  EXPECT_FALSE(s->Opened());
  char c = 0;
  EXPECT_EQ(s->Read(&c, 1), 0);
  EXPECT_EQ(s->Size(), 0);
}

// One random operation on the stream and on the model.
void RandomStep(std::mt19937& Random, TVORTAQBlobStream& Stream, std::string& Model,
                std::int64_t& Position, bool Writes) {
  // The value of op sets the mix: of ten draws, two seek, three read, three write, one sets the
  // size and one truncates.
  std::uniform_int_distribution<int> pick(0, 9);
  // The range starts below zero so that negative counts, sizes and offsets turn up regularly.
  std::uniform_int_distribution<int> small(-20, 300);
  const int op = pick(Random);
  const std::int64_t size = static_cast<std::int64_t>(Model.size());
  if (op <= 1) {  // Seek from one of the origins.
    const int origin = pick(Random) % 3;
    // From the end the offset is shifted to -170..150, which gives positions inside the BLOB as
    // well as past its end.
    const std::int64_t offset = small(Random) - (origin == 2 ? 150 : 0);
    // Relies on the origins being numbered beginning 0, current 1, end 2, because the number is
    // cast to TSeekOrigin below.
    const std::int64_t expected = origin == 0 ? offset : origin == 1 ? Position + offset : size + offset;
    ASSERT_EQ(Stream.Seek(offset, static_cast<db::TSeekOrigin>(origin)), expected);
    Position = expected;
  } else if (op <= 4) {  // Read.
    const int count = small(Random);
    // The buffer is never given a negative length, but Read still receives the negative count.
    std::string got(static_cast<std::size_t>(std::max(count, 0)), '\0');
    const std::int64_t read = Stream.Read(got.data(), count);
    std::string want;
    // At or past the end nothing is expected. The test also keeps substr from throwing on a
    // position beyond the string.
    if (Position >= 0 && count > 0 && Position < size)
      want = Model.substr(static_cast<std::size_t>(Position), static_cast<std::size_t>(count));
    ASSERT_EQ(read, static_cast<std::int64_t>(want.size()));
    got.resize(static_cast<std::size_t>(read));
    ASSERT_EQ(got, want);
    Position += read;
  } else if (op <= 7) {  // Write.
    const int count = small(Random);
    std::string bytes(static_cast<std::size_t>(std::max(count, 0)), '\0');
    for (char& c : bytes) c = static_cast<char>(Random());
    const std::int64_t written = Stream.Write(bytes.data(), count);
    if (!Writes || Position < 0 || count <= 0) {
      ASSERT_EQ(written, 0);
      return;
    }
    ASSERT_EQ(written, count);
    // A write past the end fills the gap with zeros: with size 10, position 15 and count 3 the
    // model grows to 18, and bytes 10 to 14 are zero.
    if (Position + count > size) Model.resize(static_cast<std::size_t>(Position + count), '\0');
    Model.replace(static_cast<std::size_t>(Position), bytes.size(), bytes);
    Position += count;
  } else if (op == 8) {  // SetSize.
    // In seven of ten draws half the current size is added, so the BLOB is not always cut back to
    // 300 bytes or fewer. The position stays put, even when it ends up past the new end.
    const std::int64_t newSize = small(Random) + (pick(Random) > 6 ? 0 : size / 2);
    Stream.SetSize(newSize);
    if (Writes && newSize >= 0) Model.resize(static_cast<std::size_t>(newSize), '\0');
  } else {  // Truncate at the position.
    Stream.Truncate();
    // A position past the end makes Truncate extend the BLOB with zeros, just as SetSize would.
    if (Writes && Position >= 0) Model.resize(static_cast<std::size_t>(Position), '\0');
  }
  ASSERT_EQ(Stream.Size(), static_cast<std::int64_t>(Model.size()));
}

TEST_F(BlobStream, RandomSequencesMatchAStringModel) {
  int sequences = 40;
  if (const char* asked = std::getenv("VORTAQ_BLOB_STREAM_SEQUENCES")) sequences = std::atoi(asked);
  // The seed is fixed, so the sequence number in the trace is enough to repeat a failure, and
  // asking for more sequences keeps the first ones the same.
  std::mt19937 random(20261212);
  std::string stored;
  for (int sequence = 0; sequence < sequences; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    table->Edit();
    // The model follows the pending edit and stored follows the last post. All the streams of one
    // edit share the model, as each must see what the earlier ones wrote.
    std::string model = stored;
    const int streams = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < streams; ++k) {
      const auto mode = static_cast<db::TBlobStreamMode>(random() % 3);
      auto s = Stream(mode);
      if (mode == db::bmWrite) model.clear();
      ASSERT_EQ(ReadAll(*s), model);
      std::int64_t position = 0;
      // ReadAll left the stream at its end, while the model's position starts at 0.
      s->Seek(0, db::soBeginning);
      for (int step = 0; step < 60; ++step) {
        RandomStep(random, *s, model, position, mode != db::bmRead);
        // A fatal failure in RandomStep only leaves that function; without this check the loop
        // would go on with stream and model out of step.
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
    // About a quarter of the edits are cancelled. Then stored keeps its value and the next edit
    // must start from it again.
    if (random() % 4 == 0) {
      table->Cancel();
    } else {
      table->Post();
      stored = model;
    }
    ASSERT_EQ(Foto().AsBytes(), stored);
  }
  // The last check goes through a second dataset, so it covers what was really stored and not just
  // what this table shows.
  ASSERT_EQ(Stored(), stored);
}

}  // namespace vortaq_blob_stream_test
}  // namespace
}  // namespace vortaq::components
