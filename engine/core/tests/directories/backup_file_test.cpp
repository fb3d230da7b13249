/*
 * Checks the header and the basic fields of a backup file, and the rule for file names stored in
 * one. The fixture turns a header into raw bytes and raw bytes back into a header, going through
 * real files in a temporary folder, so a test can compare, cut or patch the bytes in between. A
 * header is a 16-byte signature, an 8-byte version, an 8-byte date, a description, a 4-byte table
 * count and the table names. Texts are stored as one length byte followed by their characters.
 */
#include "core/directories/backup_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "library/digest/md5.h"
#include "support/raised.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace backup_file_test {

using testing::ErrorOf;
using testing::ReadSystemFile;
using testing::TempFolder;
using testing::WriteSystemFile;

class BackupFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder_.ok()); }

  // Writes Header into a new file and returns its bytes.
  std::string Written(const TBackupHeader& Header) {
    TEngineFile file(&engine_);
    file.SetFileName(folder_.Engine("copia.bkp"));
    file.SetExclusive(true);
    // Some tests call Written twice in the same folder, so creating the file has to replace the
    // earlier one.
    file.CreateFile();
    TBackupStream(file).WriteHeader(Header);
    // The file is closed before it is read back, because the read goes round the engine and needs
    // the finished bytes on disk.
    file.CloseFile();
    return ReadSystemFile(folder_.System("copia.bkp"));
  }

  // An error raised by ReadHeader passes straight out to the caller, and the engine file is then
  // left to its destructor.
  void Read(const std::string& Bytes, TBackupHeader& Header) {
    WriteSystemFile(folder_.System("lida.bkp"), Bytes);
    TEngineFile file(&engine_);
    file.SetFileName(folder_.Engine("lida.bkp"));
    file.SetExclusive(true);
    file.OpenFile();
    TBackupStream(file).ReadHeader(Header);
  }

  TDataEngine engine_;
  TempFolder folder_;
};

TEST_F(BackupFileTest, HeaderIsLaidOutByteForByte) {
  TBackupHeader header;
  header.Signature = engine_.SignatureDigest();
  header.DateTime = 45000.5;
  header.Description = "Semanal";
  header.TableNames = {"Clientes", "OS"};
  const std::string bytes = Written(header);

  std::string expected;
  const TMD5Digest digest = engine_.SignatureDigest();
  expected.append(reinterpret_cast<const char*>(&digest), 16);
  // The explicit lengths are needed because these literals contain zero bytes, at which a plain C
  // string would end.
  expected.append("\x94\xa7\x00\x00\x00\x00\x00\x00", 8);  // 42900
  expected.append("\x00\x00\x00\x00\x10\xf9\xe5\x40", 8);  // 45000.5
  expected.append("\x07Semanal", 8);
  expected.append("\x02\x00\x00\x00", 4);
  // The length byte stands in a literal of its own because a hex escape swallows the hex digits
  // after it, and the C of Clientes is one. In total 1 + 8 + 1 + 2 = 12 bytes.
  expected.append(
      "\x08"
      "Clientes"
      "\x02OS",
      12);
  EXPECT_EQ(bytes, expected);
}

TEST_F(BackupFileTest, HeaderReadsBackAndEmptyPartsStayEmpty) {
  TBackupHeader header;
  header.Signature = engine_.SignatureDigest();
  header.DateTime = 1.25;
  const std::string bytes = Written(header);
  // An empty description still takes its length byte and an empty list its 4-byte count, which
  // makes 37 bytes.
  EXPECT_EQ(bytes.size(), 16u + 8 + 8 + 1 + 4);

  TBackupHeader read;
  // The leftovers show that reading replaces what the header held instead of adding to it.
  read.Description = "leftover";
  read.TableNames = {"leftover"};
  Read(bytes, read);
  EXPECT_EQ(read.EngineVersion, kBackupEngineVersion);
  EXPECT_EQ(read.DateTime, 1.25);
  EXPECT_EQ(read.Description, "");
  EXPECT_TRUE(read.TableNames.empty());
}

TEST_F(BackupFileTest, TextsKeepAtMost255Characters) {
  TBackupHeader header;
  header.Signature = engine_.SignatureDigest();
  // One length byte can tell at most 255. The text itself must be cut along with it: a length of
  // 256 squeezed into a byte would read as 0, and 300 as 44.
  header.Description = std::string(300, 'd');
  header.TableNames = {std::string(256, 't')};
  TBackupHeader read;
  Read(Written(header), read);
  EXPECT_EQ(read.Description, std::string(255, 'd'));
  ASSERT_EQ(read.TableNames.size(), 1u);
  EXPECT_EQ(read.TableNames[0], std::string(255, 't'));
}

// One backup is written under the default signature and one under LOJA_SIG. The first can be read
// whatever signature the engine has now, the second just while the engine still uses LOJA_SIG.
TEST_F(BackupFileTest, SignaturesAcceptedAreTheCurrentAndTheDefault) {
  TBackupHeader header;
  header.TableNames = {"Clientes"};
  header.Signature = engine_.SignatureDigest();  // the default text
  const std::string underDefault = Written(header);
  engine_.SetSignature("LOJA_SIG");
  header.Signature = engine_.SignatureDigest();
  const std::string underLoja = Written(header);

  TBackupHeader read;
  EXPECT_EQ(ErrorOf([&] { Read(underDefault, read); }), 0);
  EXPECT_EQ(ErrorOf([&] { Read(underLoja, read); }), 0);
  engine_.SetSignature("OUTRA_SIG");
  EXPECT_EQ(ErrorOf([&] { Read(underDefault, read); }), 0);
  EXPECT_EQ(ErrorOf([&] { Read(underLoja, read); }), VORTAQ_BADSIGNATURE);
}

TEST_F(BackupFileTest, DamagedHeadersRaise) {
  TBackupHeader header;
  header.Signature = engine_.SignatureDigest();
  header.TableNames = {"Clientes"};
  const std::string good = Written(header);
  std::string negative = good;
  // With an empty description the table count starts at 16 + 8 + 8 + 1 = 33. Four FF bytes make it
  // -1.
  negative.replace(33, 4, "\xff\xff\xff\xff", 4);
  std::string moreNames = good;
  // The count now claims 5 names while one is stored, so the reader comes to the end of the file
  // while looking for the second.
  moreNames.replace(33, 4, "\x05\x00\x00\x00", 4);
  // A header that ends too early gives a read error. The 64 x characters are enough for a full
  // signature, so that case fails on the mismatch instead.
  const struct {
    const char* what;
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {"empty file", "", VORTAQ_READERR},
      {"signature only", good.substr(0, 16), VORTAQ_READERR},
      {"cut inside a name", good.substr(0, good.size() - 3), VORTAQ_READERR},
      {"negative table count", negative, VORTAQ_BADSIGNATURE},
      {"more names than the file holds", moreNames, VORTAQ_READERR},
      {"not a backup", std::string(64, 'x'), VORTAQ_BADSIGNATURE},
  };
  for (const auto& c : cases) {
    TBackupHeader read;
    EXPECT_EQ(ErrorOf([&] { Read(c.bytes, read); }), c.code) << c.what;
  }
}

TEST_F(BackupFileTest, EntryFieldsAreLittleEndian) {
  TEngineFile file(&engine_);
  file.SetFileName(folder_.Engine("campos.bkp"));
  file.SetExclusive(true);
  file.CreateFile();
  TBackupStream stream(file);
  stream.WriteText("Clientes.dat");
  stream.WriteInt32(3);
  // 5000000000 does not fit in 32 bits; it uses five of the eight bytes compared below.
  stream.WriteInt64(std::int64_t{5000000000});
  // Writing and reading share one file position, so the stream has to go back to the start first.
  file.Seek(0, 0);
  EXPECT_EQ(stream.ReadText(), "Clientes.dat");
  EXPECT_EQ(stream.ReadInt32(), 3);
  EXPECT_EQ(stream.ReadInt64(), std::int64_t{5000000000});
  file.CloseFile();
  EXPECT_EQ(ReadSystemFile(folder_.System("campos.bkp")),
            std::string("\x0c"
                        "Clientes.dat"
                        "\x03\x00\x00\x00"
                        "\x00\xf2\x05\x2a\x01\x00\x00\x00",
                        25));
}

TEST(BackupFileNames, OnlyPlainFileNamesAreSafe) {
  // Separators of both kinds, a drive colon and two dots in a row are refused wherever they stand,
  // which also rules out "a..b.dat". Single dots are fine, and an extension is not required.
  const struct {
    const char* name;
    bool safe;
  } cases[] = {
      {"Clientes.dat", true},
      {"clientes", true},
      {"a.b.c.idx", true},
      {"", false},
      {"..", false},
      {"..\\Clientes.dat", false},
      {"../x.dat", false},
      {"sub\\x.dat", false},
      {"sub/x.dat", false},
      {"C:x.dat", false},
      {"\\\\server\\x", false},
      {"a..b.dat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeBackupFileName(c.name), c.safe) << c.name;
  // The length is passed so that the zero byte becomes part of the name. A function that takes C
  // strings would see just "x" here.
  EXPECT_FALSE(IsSafeBackupFileName(std::string("x\0y.dat", 7)));
}

}  // namespace backup_file_test
}  // namespace
}  // namespace vortaq
