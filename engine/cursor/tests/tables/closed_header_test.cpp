// The data header of a closed table: current headers checked, old ones
// converted. The old headers here are written byte by byte from the layout
// table, not through the reader's own record.
#include "cursor/tables/closed_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/signature.h"
#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "library/text/text_routines.h"
#include "library/values/stored_value.h"
#include "support/table_definition.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace closed_header_test {

using testing::CatchEngineError;
using testing::TempFolder;

// The reader is handed these names so that an error can say which table failed; the refused
// signature cases look for both in the exception.
TErrorNames Names() {
  TErrorNames names;
  names.DatabaseName = "Loja";
  names.TableName = "antiga";
  return names;
}

// Makes a file of 1280 bytes: the 512-byte header laid out by WriteDataHeader, then 768 filler
// bytes standing where a field definition goes. Version and signature are left to the caller,
// since the refusal cases vary just these two.
std::string CurrentHeader(std::uint8_t version, const TMD5Digest& signature) {
  TDataHeader h{};
  h.UpdateStamp = 7;
  h.VersionNum = version;
  std::memcpy(h.FileSignature, &signature, 16);
  h.NextEndingRecord = 3;
  h.RecordCount = 2;
  h.IndexPageSize = 8192;
  h.Description.Assign("Clientes da loja");
  std::string bytes(512, '\0');
  WriteDataHeader(h, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes + std::string(768, 'd');
}

// Writes in place and never grows the string, so at + 4 must lie within b. Going through bytes
// also suits the old layout's odd offsets, such as 9 and 13.
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  StoreLE32(reinterpret_cast<unsigned char*>(&b[at]), v);
}
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
// Lays out a length byte, the text and zero padding, room + 1 bytes in all: room 50 at offset 35
// fills 35 to 85, right up to the flag at 86. The text must not be longer than room, because
// nothing here cuts it.
void PutText(std::string& b, std::size_t at, std::size_t room, std::string_view text,
             bool scrambled) {
  std::string field(room + 1, '\0');
  field[0] = static_cast<char>(text.size());
  std::memcpy(&field[1], text.data(), text.size());
  // Scrambling comes after the field is complete because it covers the length byte and the padding
  // too; a reader has to undo it before it can use the length.
  if (scrambled) LegacyScramble(field.data(), field.size(), kOldHeaderSeed1, kOldHeaderSeed2);
  std::memcpy(&b[at], field.data(), field.size());
}

// A version-3 header as the layout table gives it, followed by one old
// field definition of 265 bytes.
std::string OldHeader(bool encrypted) {
  // Bytes that no call below sets stay zero: 111, and 116 to 126.
  std::string b(127, '\0');
  Put32(b, 0, 41);    // UpdateStamp
  Put32(b, 4, 1024);  // BlobBlockSize
  b[8] = 3;           // VersionNum
  Put32(b, 9, 4);     // NextFreeRecord
  Put32(b, 13, 9);    // NextEndingRecord
  Put32(b, 17, 123);  // last ID
  Put16(b, 21, 80);   // RecordLength
  Put16(b, 23, 5);    // FieldCount
  Put16(b, 25, 2);    // BlobFieldCount
  StoreDoubleLE(reinterpret_cast<unsigned char*>(&b[27]), 36526.5);
  PutText(b, 35, 50, "Tabela antiga", encrypted);
  b[86] = encrypted ? 1 : 0;
  // The password is stored in the plain header as well, while the flag at 86 is 0. The conversion
  // test then expects an empty OldPassword, so the flag has to decide and not the presence of
  // text.
  PutText(b, 87, 15, "Senha1", encrypted);
  Put16(b, 103, 1046);  // language id
  Put16(b, 105, 1);     // sort id
  Put16(b, 107, 2);
  Put16(b, 109, 9);
  Put32(b, 112, 77);  // LastBlobSignature
  return b + std::string(265, 'f');
}

class ClosedHeader : public ::testing::Test {
 protected:
  // Writes through the system path but returns the engine path of the same entry, which is the
  // form the reader takes. A name used again is truncated first, so loops can reuse one file name.
  std::string Write(const std::string& name, const std::string& bytes) {
    testing::WriteSystemFile(folder.System(name), bytes);
    return folder.Engine(name);
  }
  TClosedDataHeader Read(const std::string& file, bool inMemory = false) {
    return ReadClosedDataHeader(*GetDataEngine(), file, inMemory, Names());
  }

  TempFolder folder;
};

TEST_F(ClosedHeader, CurrentHeaderWithEitherSignature) {
  TDataEngine& engine = *GetDataEngine();
  const TClosedDataHeader h =
      Read(Write("atual.dat", CurrentHeader(6, TDataEngine::DefaultSignatureDigest())));
  // The unary plus yields a temporary value, so EXPECT_EQ binds no reference to the record's
  // field, and one-byte fields print as numbers instead of characters.
  EXPECT_FALSE(h.OldVersion);
  EXPECT_EQ(+h.Header.UpdateStamp, 7);
  EXPECT_EQ(+h.Header.RecordCount, 2);
  EXPECT_EQ(+h.Header.IndexPageSize, 8192);
  EXPECT_EQ(h.Header.Description.Str(), "Clientes da loja");
  EXPECT_TRUE(h.OldPassword.empty());

  // Here the file carries the digest of the engine's own signature instead of the default one. The
  // signature belongs to the engine object, not to this test, so it is set back at the end for
  // whatever uses the engine next.
  engine.SetSignature("OUTRA");
  const TClosedDataHeader own =
      Read(Write("propria.dat", CurrentHeader(6, engine.SignatureDigest())));
  EXPECT_EQ(+own.Header.UpdateStamp, 7);
  engine.SetSignature(std::string(kDefaultSignature));
}

TEST_F(ClosedHeader, RefusedHeaders) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint16_t code;
  };
  // The cuts fall inside the headers: 300 of 512 bytes for the current one, 100 of 127 for the old
  // one. Version 7 has an accepted signature, so its refusal comes from the version alone, with
  // the same code as a foreign signature.
  const Case cases[] = {
      {"foreign signature", CurrentHeader(6, MD5DigestOfString("other")), VORTAQ_BADSIGNATURE},
      {"newer version", CurrentHeader(7, TDataEngine::DefaultSignatureDigest()),
       VORTAQ_BADSIGNATURE},
      {"cut current header", CurrentHeader(6, TDataEngine::DefaultSignatureDigest()).substr(0, 300),
       VORTAQ_READERR},
      {"cut old header", OldHeader(false).substr(0, 100), VORTAQ_READERR},
      {"empty file", std::string(), VORTAQ_READERR},
  };
  for (const Case& c : cases) {
    const std::string file = Write("tabela.dat", c.bytes);
    const EVORTAQEngineError e = CatchEngineError([&] { Read(file); });
    EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
    if (c.code == VORTAQ_BADSIGNATURE) {
      EXPECT_EQ(e.TableName(), "antiga");
      EXPECT_EQ(e.DatabaseName(), "Loja");
    }
  }
  // A file that does not exist gives the system's "no such file" code, unlike an empty one, which
  // opens and then fails as a read error.
  EXPECT_EQ(CatchEngineError([&] { Read(folder.Engine("nada.dat")); }).ErrorCode(),
            VORTAQ_OSENOENT);
}

TEST_F(ClosedHeader, OldHeadersAreConverted) {
  // Both passes must give the same values apart from the encryption flag and the password, which
  // shows that the description is unscrambled when the flag is set.
  for (bool encrypted : {false, true}) {
    const TClosedDataHeader h = Read(Write("velha.dat", OldHeader(encrypted)));
    EXPECT_TRUE(h.OldVersion);
    const TDataHeader& d = h.Header;
    EXPECT_EQ(+d.UpdateStamp, 41);
    EXPECT_EQ(+d.VersionNum, 3);
    EXPECT_EQ(+d.NextFreeRecord, 4);
    EXPECT_EQ(+d.NextEndingRecord, 9);
    EXPECT_EQ(+d.LastRecordID, 123);
    // The old header stores one last ID, 123, and it serves as both the last record ID and the
    // last autoinc value.
    EXPECT_EQ(+d.LastAutoIncID, 123);
    EXPECT_EQ(+d.RecordCount, 0);
    EXPECT_EQ(+d.RecordLength, 80);
    EXPECT_EQ(+d.FieldCount, 5);
    EXPECT_EQ(+d.BlobFieldCount, 2);
    EXPECT_EQ(+d.BlobBlockSize, 1024);
    EXPECT_EQ(+d.LastBlobSignature, 77);
    EXPECT_EQ(+d.IndexPageSize, 4096);
    EXPECT_EQ(+d.LastUpdated, 36526.5);
    // The sort id goes into the high 16 bits and the language id into the low ones: 1 * 65536 +
    // 1046 = 66582.
    EXPECT_EQ(+d.LocaleID, 65536u + 1046u);
    EXPECT_EQ(+d.UserMajorVersion, 2);
    EXPECT_EQ(+d.UserMinorVersion, 9);
    EXPECT_EQ(d.Description.Str(), "Tabela antiga");
    EXPECT_EQ(+d.Encrypted, encrypted ? 1 : 0);
    // The old bytes hold no signature, so the converted header takes the engine's current one,
    // while the digest stays zero.
    EXPECT_EQ(std::memcmp(d.FileSignature, &GetDataEngine()->SignatureDigest(), 16), 0);
    EXPECT_EQ(std::memcmp(d.Digest, std::string(16, '\0').data(), 16), 0);
    EXPECT_EQ(h.OldPassword, encrypted ? "Senha1" : "");
  }
}

TEST_F(ClosedHeader, EveryOldVersionIsConverted) {
  // Versions 0 to 5 share one layout here, so changing byte 8 is enough; with 6 read as current
  // and 7 refused, both sides of the border are covered.
  for (char version = 0; version <= 5; ++version) {
    std::string bytes = OldHeader(false);
    bytes[8] = version;
    const TClosedDataHeader h = Read(Write("velha.dat", bytes));
    EXPECT_TRUE(h.OldVersion) << int{version};
    EXPECT_EQ(+h.Header.VersionNum, version);
    EXPECT_EQ(+h.Header.IndexPageSize, 4096);
    EXPECT_EQ(TDataEngine::VersionToStr(h.Header.VersionNum).empty(), false);
  }
}

TEST_F(ClosedHeader, InMemoryTables) {
  TDataEngine& engine = *GetDataEngine();
  const std::string bytes = CurrentHeader(6, engine.SignatureDigest());
  {
    // The inner block ends the file object before the reads, so they must find the contents by
    // name in the engine and not through this object.
    TEngineFile file(&engine);
    file.SetFileName("memoria.dat");
    file.SetInMemory(true);
    file.CreateFile();
    file.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    file.CloseFile();
  }
  EXPECT_EQ(+Read("memoria.dat", true).Header.UpdateStamp, 7);
  // The same name without the in-memory flag is looked up on disk, where nothing was written.
  EXPECT_EQ(CatchEngineError([&] { Read("memoria.dat", false); }).ErrorCode(), VORTAQ_OSENOENT);
  // The in-memory file outlives its TEngineFile and is not in the scratch folder, so it has to be
  // deleted explicitly.
  EXPECT_EQ(engine.DeleteFile("memoria.dat", true), 0);
}

}  // namespace closed_header_test
}  // namespace
}  // namespace vortaq
