// Byte fields and BLOB fields with their streams.
#include "db/fields/binary_fields.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "db/classes/streams.h"
#include "db/classes/strings.h"
#include "support/record_data_set.h"

namespace vortaq::db {
namespace {
namespace binary_fields_test {

using testing::RecordDataSet;

// Writes byte and BLOB fields through their accessors and streams, then compares what the test
// dataset stored with what the fields read back. Fixed-size bytes live in the record and are seen
// through Raw, while memo content is seen through Blob. Input shorter than a bytes field is padded
// with zeros, and input longer than a var-bytes field is cut, so {9, 8, 7, 6} in size 3 keeps
// three bytes.
TEST(BinaryFields, BytesHoldSizeBytesWithoutPrefix) {
  RecordDataSet ds;
  auto* b = ds.Add<TBytesField>("b", 4);
  auto* v = ds.Add<TVarBytesField>("v", 3);
  b->SetAsVariant(Variant::ByteArray({1, 2}));
  EXPECT_EQ(ds.Raw(b), (std::vector<std::uint8_t>{1, 2, 0, 0}));
  v->SetAsBytes({9, 8, 7, 6});
  EXPECT_EQ(ds.Raw(v), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(v->AsVariant().AsBytes(), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_EQ(b->DisplayText(), "(Bytes)");
}

TEST(BinaryFields, MemoThroughStreamsInTheCodePage) {
  RecordDataSet ds;
  auto* m = ds.Add<TMemoField>("obs");
  EXPECT_TRUE(m->IsNull());
  EXPECT_EQ(m->DisplayText(), "(Memo)");
  m->SetAsString("Ação\r\nfeita");
  EXPECT_EQ(ds.Blob(m), "A\xE7\xE3o\r\nfeita");
  EXPECT_TRUE(m->Modified());
  EXPECT_EQ(m->AsString(), "Ação\r\nfeita");
  // Counts stored bytes: 4 for the first word, 2 for the line break and 5 for "feita". In UTF-8
  // the two accented letters would make it 13.
  EXPECT_EQ(m->BlobSize(), 11);
  // Capitals mark a memo with content; the null memo above showed "(Memo)".
  EXPECT_EQ(m->DisplayText(), "(MEMO)");
  EXPECT_EQ(m->AsVariant().VarType(), varString);
  m->Clear();
  EXPECT_TRUE(m->IsNull());
  TStringList lines;
  lines.LineBreak = "\n";
  lines.Add("um");
  lines.Add("dois");
  m->Assign(&lines);
  EXPECT_EQ(m->AsString(), "um\ndois\n");
}

TEST(BinaryFields, BlobStreamsAndFiles) {
  RecordDataSet ds;
  auto* g = ds.Add<TGraphicField>("foto");
  auto* copy = ds.Add<TBlobField>("copia");
  // The explicit length keeps the zero byte, which would otherwise end the string after four
  // bytes.
  const std::string bytes("\x89PNG\0\xFF", 6);
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), 6);
  g->LoadFromStream(in);
  EXPECT_EQ(g->AsBytes(), bytes);
  EXPECT_EQ(g->AsString(), bytes);  // no conversion for binary data
  const std::string path = ::testing::TempDir() + "blob_field_test.bin";
  g->SaveToFile(path);
  copy->LoadFromFile(path);
  std::remove(path.c_str());
  EXPECT_EQ(copy->AsBytes(), bytes);
  // Emptied first, so that the next check cannot pass on the bytes loaded from the file.
  copy->Clear();
  copy->Assign(g);
  EXPECT_EQ(copy->AsBytes(), bytes);
  TMemoryStream out;
  g->SaveToStream(out);
  EXPECT_EQ(out.DataString(), bytes);
  EXPECT_TRUE(g->IsBlob());
  EXPECT_EQ(g->DataSize(), 0);
}

}  // namespace binary_fields_test
}  // namespace
}  // namespace vortaq::db
