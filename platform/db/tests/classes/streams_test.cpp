// Memory and file streams.
#include "db/classes/streams.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "db/classes/exceptions.h"

namespace vortaq::db {
namespace {
namespace streams_test {

TEST(Streams, MemoryStreamPositionsAndGrowth) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.Position(), 3);
  m.SetPosition(5);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.DataString(), std::string("abc\0\0z", 6));
  m.SetPosition(1);
  char buf[4] = {};
  EXPECT_EQ(m.Read(buf, 4), 4);
  EXPECT_EQ(m.Read(buf, 4), 1);
  EXPECT_EQ(m.Read(buf, 4), 0);
  m.Seek(-10, soBeginning);
  EXPECT_EQ(m.Read(buf, 1), 0);
  EXPECT_EQ(m.Write("x", 1), 0);
  m.SetPosition(1);
  EXPECT_EQ(m.Seek(LLONG_MAX, soCurrent), 1);  // past the range: stays
  EXPECT_EQ(m.Write("x", -1), 0);
  EXPECT_THROW(m.SetSize(-1), EStreamError);
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 1);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadBuffer(buf, 3), EReadError);
}

TEST(Streams, FileStreamAndCopies) {
  const std::string path = ::testing::TempDir() + "streams_test.bin";
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("hello", 5);
    EXPECT_EQ(f.Size(), 5);
  }
  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(m.DataString(), "hello");
  {
    TFileStream f(path, fmOpenReadWrite);
    f.Seek(0, soEnd);
    m.SetPosition(0);
    EXPECT_EQ(f.CopyFrom(m, 0), 5);
    f.SetSize(7);
  }
  m.LoadFromFile(path);
  EXPECT_EQ(m.DataString(), "hellohe");
  std::remove(path.c_str());
  EXPECT_THROW(TFileStream(path, fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream("/nonexistent/dir/x", fmCreate), EFCreateError);
}

}  // namespace streams_test
}  // namespace
}  // namespace vortaq::db
