// The data header of a closed table, old headers included.
#include "cursor/tables/closed_header.h"

#include <cstring>

#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "library/text/locale.h"
#include "library/text/text_routines.h"

namespace vortaq {
namespace {

// Reads the header of a table file and returns it in the current layout, whichever supported
// version wrote it. ReadClosedDataHeader copies the first bytes into a local buffer under a file
// lock, and the file is unlocked and closed again before their content is judged. The version byte
// then chooses the path: old versions go through ConvertOldDataHeader, which also yields the
// password, and later ones through ReadDataHeader followed by a signature check.
constexpr std::int32_t kVersionOffset = 8;

template <std::size_t N>
std::string Unscrambled(const ShortString<N>& Text, bool Scrambled) {
  // The routine runs over the whole ShortString object, not just its used characters, and on a
  // copy, so the caller's header keeps its stored bytes.
  ShortString<N> copy = Text;
  if (Scrambled) LegacyScramble(&copy, sizeof copy, kOldHeaderSeed1, kOldHeaderSeed2);
  return copy.Str();
}

}  // namespace

void ConvertOldDataHeader(const std::uint8_t* Stored, const TMD5Digest& SignatureDigest,
                          TDataHeader& Header, std::string& Password) {
  TOldDataHeader old;
  std::memcpy(&old, Stored, sizeof old);
  const bool encrypted = old.Encrypted != 0;
  Header = {};
  Header.UpdateStamp = old.UpdateStamp;
  Header.VersionNum = old.VersionNum;
  // The digest comes from the caller, not from the stored bytes, so the old path has no stored
  // signature to compare.
  std::memcpy(Header.FileSignature, &SignatureDigest, sizeof Header.FileSignature);
  Header.NextFreeRecord = old.NextFreeRecord;
  Header.NextEndingRecord = old.NextEndingRecord;
  Header.LastRecordID = old.LastID;
  // The old layout has one counter, which seeds both the record IDs and the automatic numbers.
  Header.LastAutoIncID = old.LastID;
  // A converted header does not tell how many records the table holds.
  Header.RecordCount = 0;
  Header.RecordLength = old.RecordLength;
  Header.FieldCount = old.FieldCount;
  Header.BlobFieldCount = old.BlobFieldCount;
  Header.BlobBlockSize = old.BlobBlockSize;
  Header.LastBlobSignature = old.LastBlobSignature;
  Header.IndexPageSize = kOldTableIndexPageSize;
  Header.LastUpdated = old.LastUpdated;
  Header.Description.Assign(Unscrambled(old.Description, encrypted));
  Header.Encrypted = encrypted ? 1 : 0;
  Header.LocaleID = OSMakeLocaleID(old.LanguageID, old.SortID);
  Header.UserMajorVersion = old.UserMajorVersion;
  Header.UserMinorVersion = old.UserMinorVersion;
  Password = encrypted ? Unscrambled(old.Password, true) : std::string();
}

TClosedDataHeader ReadClosedDataHeader(TDataEngine& Engine, const std::string& FileName,
                                       bool InMemory, const TErrorNames& Names) {
  std::uint8_t stored[kDataHeaderSize] = {};
  std::int32_t read = 0;
  {
    TEngineFile file(&Engine);
    file.SetFileName(FileName);
    file.SetInMemory(InMemory);
    file.SetExclusive(false);
    file.SetReadOnly(false);
    file.OpenFile();
    try {
      file.LockFile();
      try {
        file.Seek(0, 0);
        read = file.Read(stored, kDataHeaderSize, true);
      } catch (...) {
        file.UnlockFile();
        throw;
      }
      file.UnlockFile();
    } catch (...) {
      file.CloseFile();
      throw;
    }
    file.CloseFile();
  }
  // The version byte is at offset 8, so 9 bytes are the least that will do; a read of exactly 8
  // fails here.
  if (read <= kVersionOffset) Engine.RaiseError(VORTAQ_READERR, Names);
  const std::uint8_t version = stored[kVersionOffset];
  if (!TDataEngine::ValidVersion(version)) Engine.RaiseError(VORTAQ_BADSIGNATURE, Names);
  TClosedDataHeader result;
  if (version <= kLastOldTableVersion) {
    // The length needed depends on the version, so it can be checked only once the version is
    // known.
    if (read < kOldDataHeaderSize) Engine.RaiseError(VORTAQ_READERR, Names);
    ConvertOldDataHeader(stored, Engine.SignatureDigest(), result.Header, result.OldPassword);
    result.OldVersion = true;
    return result;
  }
  if (read < kDataHeaderSize) Engine.RaiseError(VORTAQ_READERR, Names);
  ReadDataHeader(stored, result.Header);
  TMD5Digest signature;
  std::memcpy(&signature, result.Header.FileSignature, sizeof signature);
  if (!Engine.IsValidSignatureDigest(signature)) Engine.RaiseError(VORTAQ_BADSIGNATURE, Names);
  return result;
}

}  // namespace vortaq
