// Upgrading a closed table of format version 0 to 5 to the current format.
//
// The old files are read directly (layouts in maintenance/old_tables.h);
// new data, index and BLOB files are written as one staged table under a
// temporary name in the work folder, and a repair that rebuilds every index
// runs on that staged table. Only then is it swapped in for the old one by
// the journaled table swap (core/tables/table_swap.h), the old files kept
// beside the table under the upgrade extensions (an older upgrade copy of
// that name is deleted first). What the guarantees rest on:
//  1. Nothing is written before the old header is read, the version
//     checked and, for an encrypted table, the password accepted.
//  2. Every count, offset and link read from an old file is checked before
//     it is used: a field slot outside the old record, a record length or
//     field count out of range raise 8961; a file shorter than its header
//     says raises 9217. A failure before the swap removes the staged files
//     and leaves the old table as it was.
//  3. A process that dies at any moment leaves the old table whole (old
//     files untouched) or, once the swap's journal is written, the upgraded
//     and repaired table, which the next open or closed-header read
//     finishes moving in.
//  3. BLOB chains keep their bytes when the block size grows (an old size
//     rounded up to a multiple of 8): each chain of a record is packed
//     again over the same blocks, so that every block but the last of its
//     value is full, as the chain checks require.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "core/sessions/data_password.h"
#include "core/sessions/data_session.h"
#include "core/tables/data_file.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/maintenance/maintenance_log.h"
#include "cursor/maintenance/old_tables.h"
#include "core/tables/table_swap.h"
#include "cursor/tables/closed_header.h"
#include "library/digest/md5.h"
#include "library/os/process.h"
#include "library/text/text_routines.h"
#include "library/values/bcd.h"
#include "library/values/numeric.h"

namespace vortaq {

namespace {

// Rewrites the files of an old table one by one into a staged table and swaps that in.
// UpgradeTable checks the cursor, finishes a pending swap and starts TTableUpgrade::Run, which
// reads the old header, settles the password and sizes, and calls BuildStaged. The order there
// matters: the field definitions fix the slots that the records are converted into, the records
// collect the first BLOB blocks, and the BLOB step packs the chains starting at them. Old bytes
// are unscrambled as read and new ones enciphered just before writing.
const std::string kLatest = "4.00";

// Compares without regard to case, for the letters a to z alone and without the locale: "recordid"
// matches, while bytes outside a to z have to be equal.
bool IsReservedName(std::string_view Name) {
  const auto same = [](std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
      char a = A[i];
      char b = B[i];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
      if (a != b) return false;
    }
    return true;
  };
  return same(Name, "RecordID") || same(Name, "RecordHash");
}

// A file written or read whole, in order, closed in every case.
class TUpgradeFile {
 public:
  TUpgradeFile(TDataEngine& Engine, const std::string& Name, bool InMemory) : file(&Engine) {
    file.SetFileName(Name);
    file.SetInMemory(InMemory);
    file.SetExclusive(true);
    file.SetReadOnly(false);
  }
  // An exception must not leave a destructor, least of all while another one unwinds, so a failed
  // close is dropped here. Code that has to learn of it calls Close itself, after which this one
  // finds the file closed.
  ~TUpgradeFile() {
    try {
      Close();
    } catch (...) {
    }
  }
  void Open() { file.OpenFile(); }
  void Create() { file.CreateFile(); }
  void Close() {
    if (file.IsOpen()) file.CloseFile();
  }
  void ReadAt(std::int64_t Position, void* Buffer, std::int32_t Count) {
    file.Seek(Position, 0);
    file.Read(Buffer, Count, false);
  }
  void WriteAt(std::int64_t Position, const void* Buffer, std::int32_t Count) {
    file.Seek(Position, 0);
    file.Write(Buffer, Count);
  }
  std::int64_t Size() { return file.GetSize(); }
  void Flush() { file.Flush(); }
  TEngineFile& Engine() { return file; }

 private:
  TEngineFile file;
};

}  // namespace

// Serves one upgrade of one cursor's table. It keeps references to the cursor, session and engine,
// and the password pointer is borrowed from the session, so none of them may go away before Run
// returns.
class TTableUpgrade {
 public:
  explicit TTableUpgrade(TDataCursor& Cursor)
      : c(Cursor),
        session(Cursor.DataSession()),
        engine(session.Engine()),
        inMemory(Cursor.DataDirectory().InMemory()),
        name(Cursor.ProperTableName()) {}

  // False when the table needs no upgrade.
  bool Run();

 private:
  void Log(const std::string& Line) { c.DoLog(CutLogLine(Line)); }
  void Progress(const std::string& Step, std::int64_t Done, std::int64_t Total) {
    std::string text = Step;
    // A total of 0 counts as finished. Done is 64 bits wide, so the product with 100 does not
    // overflow for record or block counts.
    const auto percent = static_cast<std::uint16_t>(Total > 0 ? Done * 100 / Total : 100);
    // Reports when the percentage has grown by at least step, or reaches 100 for the first time.
    // With step 5 and 10 last reported, 14 is held back and 15 goes out; after 98, 100 still goes
    // out although it is less than a step away, and a second 100 is dropped.
    if (percent < reported + step && !(percent == 100 && reported != 100)) return;
    reported = percent;
    c.DoSteppedProgress(text, percent);
  }
  // Called at the start of a phase, so that its percentages are measured from 0 and not from the
  // 100 of the phase before.
  void StartProgress() { reported = 0; }
  [[noreturn]] void Corrupt() const { c.RaiseError(VORTAQ_HEADERCORRUPT); }
  std::string TableFile(const std::string& Extension) const {
    return c.DataDirectory().Directory() + c.TableName() + Extension;
  }
  // A file of the staged table.
  std::string StagedFile(const std::string& Extension) const {
    return work->Directory() + stagedName + Extension;
  }
  // For bytes read from the old files, in place. The lengths passed are whole stored units: a
  // field definition, a record, an index header or page, a BLOB header or block.
  void Scramble(void* Buffer, std::size_t Count) const {
    if (encrypted) LegacyScramble(Buffer, Count, kOldDataSeed1, kOldDataSeed2);
  }
  // For bytes of the new files, in place, so the buffer no longer holds plain data afterwards.
  // CheckPassword must have set password before the first call on an encrypted table.
  void Encipher(void* Buffer, std::int32_t Count) const {
    if (encrypted) engine.Encrypt(password->Data(), Buffer, Count);
  }
  // Used to read staged blocks back, with the same length that Encipher was given for them.
  void Decipher(void* Buffer, std::int32_t Count) const {
    if (encrypted) engine.Decrypt(password->Data(), Buffer, Count);
  }
  void CheckPassword();
  void UpgradeFields(TUpgradeFile& Old, TUpgradeFile& New);
  void UpgradeRecords(TUpgradeFile& Old, TUpgradeFile& New);
  void ConvertRecord(const std::uint8_t* OldRecord, std::int32_t Number, std::uint8_t* NewRecord);
  void UpgradeIndex();
  void UpgradeBlobs();
  void PackChain(TUpgradeFile& File, std::int32_t FirstBlock);
  // Builds the staged table's files and repairs it.
  void BuildStaged(TUpgradeFile& OldData);
  void RepairStaged();
  void RemoveStaged();

  TDataCursor& c;
  TDataSession& session;
  TDataEngine& engine;
  const bool inMemory;
  const std::string name;
  std::uint8_t version = 0;
  bool encrypted = false;
  const TDataPassword* password = nullptr;
  TOldDataHeader old{};
  TDataHeader header{};
  std::vector<TOldField> fields;
  std::uint16_t recordLength = 0;
  std::int32_t oldBlockSize = 0;
  std::int32_t newBlockSize = 0;
  // The first blocks the converted records name.
  std::vector<std::int32_t> chains;
  std::uint16_t reported = 0;
  std::uint16_t step = 1;
  // The work folder (the table's own folder, the session's private folder
  // or the in-memory one, as for every rebuild) and the staged table's name.
  TDataDirectory* work = nullptr;
  std::string stagedName;
};

void TTableUpgrade::BuildStaged(TUpgradeFile& OldData) {
  {
    // The block ends the staged data file's life before the repair opens the same file. The
    // explicit Close lets a failed close raise, which the destructor would swallow.
    TUpgradeFile data(engine, StagedFile(engine.DataExtension()), inMemory);
    data.Create();
    UpgradeFields(OldData, data);
    UpgradeRecords(OldData, data);
    data.Close();
  }
  // The old data file has served its purpose, and the swap will rename it, so it is closed here
  // and not at the end of Run.
  OldData.Close();
  UpgradeIndex();
  // UpgradeFields has by now checked this count against the definitions, so a table with a BLOB
  // field cannot skip the step.
  if (old.BlobFieldCount > 0) UpgradeBlobs();
  RepairStaged();
}

// The staged table is repaired where it stands, reporting to the upgrading
// cursor's callbacks under the table's own name.
void TTableUpgrade::RepairStaged() {
  TDataCursor staged(*work);
  staged.SetTableName(stagedName);
  // An error met while repairing then names the table the user knows, not the temporary one.
  staged.SetErrorTableName(c.ProperTableName());
  staged.SetTemporary(false);
  staged.SetExclusive(true);
  staged.SetLogCallback(c.FLogClientData, c.FLogCallback);
  staged.SetSteppedProgressCallback(c.FSteppedProgressClientData, c.FSteppedProgressCallback);
  staged.RepairTable(false, true, true, true, true, false);
}

void TTableUpgrade::RemoveStaged() {
  // Files are looked for first, because a failure may come before the index or BLOB file was
  // created.
  for (const std::string* extension :
       {&engine.DataExtension(), &engine.IndexExtension(), &engine.BlobExtension()}) {
    const std::string file = StagedFile(*extension);
    if (engine.FileExists(file, inMemory, false)) engine.DeleteFile(file, inMemory);
  }
}

void TTableUpgrade::CheckPassword() {
  ShortString<15> stored = old.Password;
  // The stored password has header seeds of its own, apart from the seeds used for the
  // definitions, records, index and BLOBs.
  LegacyScramble(&stored, sizeof stored, kOldHeaderSeed1, kOldHeaderSeed2);
  const std::string text = stored.Str();
  // Asks until the session holds the table's password; when AskForPassword gives up, the upgrade
  // ends with an error and nothing has been written.
  while (!session.CheckForPassword(text)) {
    if (!session.AskForPassword()) c.RaiseError(VORTAQ_NOTSUFFTABLERIGHTS);
  }
  password = session.GetDataPassword(text);
  if (password == nullptr || password->Data() == nullptr) {
    c.RaiseError(VORTAQ_NOTSUFFTABLERIGHTS);
  }
  TMD5Digest digest = password->Digest();
  // The new header keeps the password's digest encrypted under that same password, in place of the
  // old header's scrambled password text. The header itself is later written without enciphering.
  engine.Encrypt(password->Data(), &digest, sizeof digest);
  std::memcpy(header.Digest, &digest, sizeof header.Digest);
}

bool TTableUpgrade::Run() {
  // At least 1: with a step of 0 the test in Progress would let the same percentage out again and
  // again.
  step = std::max<std::uint16_t>(c.ProgressPercent(), 1);
  const std::string dataName = c.DataFileName();
  TUpgradeFile oldData(engine, dataName, inMemory);
  oldData.Open();
  std::uint8_t stored[kOldDataHeaderSize] = {};
  if (oldData.Size() < kOldDataHeaderSize) c.RaiseError(VORTAQ_READERR);
  oldData.ReadAt(0, stored, kOldDataHeaderSize);
  // The version is taken from the raw bytes, before they are read as an old header, because a
  // current or newer file need not have that layout. Both early returns happen before a file is
  // created.
  version = stored[8];
  if (version == TDataEngine::kCurrentTableVersion) {
    Log(name + " is already at the highest " + "table version of " + kLatest + ", upgrade aborted");
    return false;
  }
  if (version > TDataEngine::kCurrentTableVersion) {
    Log(name + " is already at a higher " + "table version then the current engine version" +
        ", upgrade aborted");
    return false;
  }
  Log("Upgrade of table " + name + " to version " + kLatest + " started at " +
      MaintenanceDateTime(OSGetLocalDateTime()));
  std::memcpy(&old, stored, sizeof old);
  std::string ignored;
  ConvertOldDataHeader(stored, engine.SignatureDigest(), header, ignored);
  encrypted = old.Encrypted != 0;
  // A table without encryption keeps this zero digest; CheckPassword fills it for an encrypted
  // one.
  std::memset(header.Digest, 0, sizeof header.Digest);
  if (encrypted) CheckPassword();

  // The header values the old one gives; RecordLength follows the fields.
  if (old.FieldCount == 0 || old.FieldCount > kMaxFieldDefinitions) Corrupt();
  // The number of record slots is this value less one, so 1 stands for an empty table and anything
  // lower would give a negative count.
  if (old.NextEndingRecord < 1) Corrupt();
  if (old.BlobFieldCount > 0 &&
      (old.BlobBlockSize < kBlockHeaderSize + 1 || old.BlobBlockSize > kMaxBlobBlockSize - 7)) {
    Corrupt();
  }
  oldBlockSize = old.BlobBlockSize;
  // Rounded in 64 bits: without BLOB fields the old size is never checked.
  const std::int64_t rounded = (std::int64_t{oldBlockSize} + 7) / 8 * 8;
  // 70 becomes 72 and 64 stays 64. A size that cannot be used gives 0, which is possible only
  // without BLOB fields, when no block is ever written.
  newBlockSize =
      rounded >= 0 && rounded <= kMaxBlobBlockSize ? static_cast<std::int32_t>(rounded) : 0;
  header.VersionNum = TDataEngine::kCurrentTableVersion;
  header.Generation = TDataFile::NextGeneration(0);
  header.RecordCount = 0;
  header.BlobBlockSize = newBlockSize;
  // Versions below 4 store no signatures, so ConvertRecord numbers the BLOB slots itself and this
  // is the last number it can give: with 2 BLOB fields and 3 records, 6. The unsigned product
  // wraps instead of overflowing a signed type.
  header.LastBlobSignature =
      version >= 4
          ? old.LastBlobSignature
          : static_cast<std::int32_t>(static_cast<std::uint32_t>(old.BlobFieldCount) *
                                      static_cast<std::uint32_t>(old.NextEndingRecord - 1));
  header.IndexPageSize = kOldTableIndexPageSize;
  header.IsDirty = 0;

  work = c.OpenWorkDirectory(false);
  try {
    const std::string temp = work->GetTempDataTableName();
    // The staged name is the bare name; StagedFile adds the folder and the extension for each kind
    // of file.
    stagedName = temp.substr(0, temp.size() - engine.DataExtension().size());
    try {
      BuildStaged(oldData);
    } catch (...) {
      try {
        // A failure to clean up is dropped so that the error that stopped the build reaches the
        // caller.
        RemoveStaged();
      } catch (...) {
      }
      throw;
    }
    // Kept outside the try that removes staged files: once the swap's journal is written those
    // files are the new table, and deleting them after a failed swap would destroy it.
    SwapTableFiles(engine, {work->Directory(), work->InMemory(), stagedName},
                   {c.DataDirectory().Directory(), inMemory, c.TableName()}, TSwapAside::Upgrade,
                   c.Names());
  } catch (...) {
    // The work folder was opened by Run and is closed on both ways out, after the swap has
    // finished using its path.
    session.CloseDataDirectory(work, false);
    throw;
  }
  session.CloseDataDirectory(work, false);
  return true;
}

void TTableUpgrade::UpgradeFields(TUpgradeFile& Old, TUpgradeFile& New) {
  const std::int32_t size = OldFieldDefinitionSize(version);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(size));
  TLocaleSettings saved;
  TLocaleSettings tableSettings;
  const bool convertTexts = version < 5;
  StartProgress();
  // The locale settings belong to the whole process, not to this upgrade, so the lock is held
  // while they may be changed, and both exits restore them before unlocking.
  TDataEngine::LockLocaleSettings();
  try {
    if (convertTexts) {
      TDataEngine::GetLocaleSettings(saved);
      TDataEngine::GetDefaultLocaleSettings(header.LocaleID, tableSettings);
      // Below version 5 the default, minimum and maximum texts are converted under the table's own
      // locale, not the machine's, because dates and decimals read differently from one locale to
      // another.
      TDataEngine::SetLocaleSettings(tableSettings);
    }
    // New slots start behind the record prefix and follow one another in field order, independent
    // of the old offsets, which stay in field.OldOffset for reading.
    std::int32_t offset = kRecordPrefixSize;
    for (std::uint16_t i = 0; i < old.FieldCount; ++i) {
      Old.ReadAt(kOldDataHeaderSize + std::int64_t{i} * size, stored.data(), size);
      Scramble(stored.data(), stored.size());
      TOldField field = ReadOldFieldDefinition(stored.data(), version);
      TFieldDefinition& d = field.Definition;
      if (convertTexts) {
        d.Default.Assign(UpgradeDefaultValue(d.Default.View(), d.DataType));
        d.Minimum.Assign(UpgradeDefaultValue(d.Minimum.View(), d.DataType));
        d.Maximum.Assign(UpgradeDefaultValue(d.Maximum.View(), d.DataType));
      }
      if (IsReservedName(d.FieldName.View())) {
        const std::string before = d.FieldName.Str();
        // The longest reserved name has 10 characters, 11 with the underscore, so the cut at 60
        // takes nothing away.
        d.FieldName.Assign(("_" + before).substr(0, 60));
        Log("Field name '" + before + "'" + " is a reserved field name and has been changed to " +
            "'" + "_" + before + "'");
      }
      // The size must be set before the offset advances, since it decides where the next field
      // begins.
      SetFieldDataSize(d);
      SetFieldDataDecimals(d);
      d.Offset = static_cast<std::uint16_t>(offset);
      // One flag byte precedes the value, so a field with 4 bytes of data takes 5.
      offset += d.DataSize + 1;
      // Checked after each field, before the next offset is narrowed to 16 bits.
      if (offset > kMaxRecordLength) Corrupt();
      fields.push_back(field);
      Progress("Upgrading field definitions for " + name, i, old.FieldCount);
    }
    // Rounded up to a multiple of 8: an end offset of 41 gives 48. The bytes between are zeros and
    // are covered by the record hash.
    recordLength = static_cast<std::uint16_t>((offset + 7) / 8 * 8);
  } catch (...) {
    if (convertTexts) TDataEngine::SetLocaleSettings(saved);
    TDataEngine::UnlockLocaleSettings();
    throw;
  }
  if (convertTexts) TDataEngine::SetLocaleSettings(saved);
  TDataEngine::UnlockLocaleSettings();
  Progress("Upgrading field definitions for " + name, 1, 1);

  std::uint16_t blobs = 0;
  for (const TOldField& f : fields) {
    if (f.Definition.DataType == ftBlob) ++blobs;
  }
  // The header's count goes into the signatures of old BLOBs and decides whether a BLOB file is
  // staged, so it has to agree with the definitions.
  if (blobs != old.BlobFieldCount) Corrupt();
  header.RecordLength = recordLength;
  std::uint8_t stamp[kDataHeaderSize];
  // The header can be written just now, because the record length was not known until the last
  // field was placed. It goes out as plain bytes, while the definitions behind it are enciphered
  // as one block.
  WriteDataHeader(header, stamp);
  New.WriteAt(0, stamp, kDataHeaderSize);
  std::vector<std::uint8_t> definitions(fields.size() * kFieldDefinitionSize);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::memcpy(definitions.data() + i * kFieldDefinitionSize, &fields[i].Definition,
                kFieldDefinitionSize);
  }
  Encipher(definitions.data(), static_cast<std::int32_t>(definitions.size()));
  New.WriteAt(kDataHeaderSize, definitions.data(), static_cast<std::int32_t>(definitions.size()));
  Log("Field definitions of " + name + " upgraded to " + "latest table version " + kLatest);
}

void TTableUpgrade::ConvertRecord(const std::uint8_t* OldRecord, std::int32_t Number,
                                  std::uint8_t* NewRecord) {
  // Clears what the last record left in the reused buffer. Blank fields and padding have to be
  // zeros, or equal field values would not give equal hashes.
  std::memset(NewRecord, 0, recordLength);
  std::memcpy(NewRecord, OldRecord, kOldRecordPrefixSize);
  std::int32_t k = 0;
  for (const TOldField& f : fields) {
    const TFieldDefinition& d = f.Definition;
    const std::uint8_t* from = OldRecord + f.OldOffset;
    std::uint8_t* to = NewRecord + d.Offset;
    if (d.DataType == ftBlob) {
      // Counts the record's BLOB fields from 1, which makes the signatures below start at 1.
      ++k;
      std::int32_t reference = LoadInt32(from + 1);
      std::int32_t signature = 0;
      if (version <= 3) {
        // Below version 4 a slot has no signature, so one is derived from its place: with 2 BLOB
        // fields, the second one of record 3 gets 2 * 2 + 2 = 6. No two slots share a number as
        // long as the product does not wrap.
        signature = static_cast<std::int32_t>(static_cast<std::uint32_t>(Number - 1) *
                                                  std::uint32_t{old.BlobFieldCount} +
                                              static_cast<std::uint32_t>(k));
      } else {
        signature = LoadInt32(from + 5);
      }
      // Old references are turned into block numbers, which remain valid because UpgradeBlobs
      // copies block n to block n.
      const std::int32_t block = OldBlobReferenceToBlock(reference, oldBlockSize, version);
      to[0] = from[0];
      StoreInt32(to + 1, block);
      StoreInt32(to + 5, signature);
      // Gathered for PackChain, which needs the first block of each value; an empty BLOB has none.
      if (block > 0) chains.push_back(block);
    } else if (d.DataType == ftBCD && version < 5) {
      to[0] = from[0];
      // A flag of 0 marks a blank field, and the slot stays as the clearing left it.
      if (from[0] != 0) {
        std::int64_t scaled = 0;
        std::memcpy(&scaled, from + 1, sizeof scaled);
        TBcd bcd{};
        try {
          // Before version 5 the slot holds a scaled 64-bit integer. The BCD is built apart and
          // copied after the conversion succeeded, so a failed one leaves no partial digits in the
          // record.
          CurrToBCDWithDecimals(f.StoredDecimals, bcd, ScaledIntToCurr(scaled));
          std::memcpy(to + 1, &bcd, sizeof bcd);
        } catch (const std::exception&) {
          // A value no currency holds: the field is left blank.
          to[0] = 0;
        }
      }
    } else if (d.DataType == ftInteger && d.SubType == fstAutoInc) {
      // The flag is set whatever the old one said, so the field does not come out blank.
      to[0] = 1;
      std::memcpy(to + 1, from + 1, 4);
    } else {
      // Flag and value are copied as they are; UpgradeRecords has checked that this many bytes lie
      // inside the old record.
      std::memcpy(to, from, std::size_t{d.DataSize} + 1);
    }
  }
  // The hash over the fields, BLOB slots as zeros (their values live in
  // the chains).
  std::vector<std::uint8_t> image(NewRecord + kRecordPrefixSize, NewRecord + recordLength);
  for (const TOldField& f : fields) {
    if (f.Definition.DataType != ftBlob) continue;
    std::memset(image.data() + (f.Definition.Offset - kRecordPrefixSize), 0,
                std::size_t{f.Definition.DataSize} + 1);
  }
  TMD5Digest hash;
  MD5DigestOfBuffer(image.data(), image.size(), hash);
  std::memcpy(NewRecord + kRecordHashOffset, &hash, kRecordHashSize);
}

void TTableUpgrade::UpgradeRecords(TUpgradeFile& Old, TUpgradeFile& New) {
  // Slots are converted one for one, so a record keeps its number; the signatures derived in
  // ConvertRecord depend on that.
  const std::int32_t count = old.NextEndingRecord - 1;
  const std::int64_t oldStart =
      kOldDataHeaderSize + std::int64_t{old.FieldCount} * OldFieldDefinitionSize(version);
  const std::int32_t oldLength = old.RecordLength;
  if (oldLength < kOldRecordPrefixSize) Corrupt();
  // Every old slot must lie inside the old record.
  for (const TOldField& f : fields) {
    // The slot is measured in its old size, which for BLOB and BCD fields differs by version from
    // the new one. This one pass lets ConvertRecord read each record without further bounds
    // checks.
    std::int32_t slot = f.Definition.DataSize + 1;
    if (f.Definition.DataType == ftBlob) {
      slot = version <= 3 ? kOldBlobSlotSize0123 : (version == 4 ? kOldBlobSlotSize4 : slot);
    } else if (f.Definition.DataType == ftBCD && version < 5) {
      slot = kOldBCDSlotSize;
    }
    if (f.OldOffset < kOldRecordPrefixSize || f.OldOffset + slot > oldLength) Corrupt();
  }
  // Computed in 64 bits before the first read, so a shortened file fails at once instead of
  // halfway through the records.
  if (oldStart + std::int64_t{count} * oldLength > Old.Size()) c.RaiseError(VORTAQ_READERR);
  const std::int64_t newStart = DataHeaderSize(old.FieldCount);
  std::vector<std::uint8_t> oldRecord(static_cast<std::size_t>(oldLength));
  std::vector<std::uint8_t> newRecord(recordLength);
  StartProgress();
  for (std::int32_t n = 1; n <= count; ++n) {
    Old.ReadAt(oldStart + std::int64_t{n - 1} * oldLength, oldRecord.data(), oldLength);
    Scramble(oldRecord.data(), oldRecord.size());
    ConvertRecord(oldRecord.data(), n, newRecord.data());
    Encipher(newRecord.data(), recordLength);
    New.WriteAt(newStart + std::int64_t{n - 1} * recordLength, newRecord.data(), recordLength);
    Progress("Upgrading records for " + name, n, count);
  }
  // Brings the phase to 100 for a table without records, where the loop reports nothing; after a
  // normal run it is dropped as a repeat.
  Progress("Upgrading records for " + name, 1, 1);
  Log(std::to_string(count) + " records of " + name + " upgraded to " + "latest table version " +
      kLatest);
}

void TTableUpgrade::UpgradeIndex() {
  const std::string oldName = TableFile(engine.IndexExtension());
  // Without an old index file there are no definitions to carry over, and the step ends without an
  // error.
  if (!engine.FileExists(oldName, inMemory, false)) return;
  const std::int32_t headerSize = OldIndexHeaderSize(version);
  const std::int32_t entrySize = OldIndexEntrySize(version);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(headerSize));
  TUpgradeFile oldIndex(engine, oldName, inMemory);
  oldIndex.Open();
  if (oldIndex.Size() < headerSize) c.RaiseError(VORTAQ_READERR);
  oldIndex.ReadAt(0, stored.data(), headerSize);
  Scramble(stored.data(), stored.size());
  TIndexHeader index{};
  index.UpdateStamp = LoadInt32(stored.data() + kOldIndexStampOffset);
  index.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(index.FileSignature, &engine.SignatureDigest(), sizeof index.FileSignature);
  index.NextFreePage = 0;
  // The new file starts without key pages: the definitions are carried over, while the trees are
  // left to the repair. The first page to be added would be number 1.
  index.NextEndingPage = 1;
  index.IndexCount = stored[kOldIndexCountOffset];
  if (index.IndexCount > kMaxSecondaryIndexes) Corrupt();
  std::vector<TIndexDefinition> slots(kIndexSlots);
  // Slot 0 is the primary index and the secondary ones follow, so a count of 3 means four entries
  // to read. The check above keeps the loop within the slots.
  for (std::int32_t i = 0; i <= index.IndexCount; ++i) {
    slots[static_cast<std::size_t>(i)] =
        ReadOldIndexEntry(stored.data(), version, kOldIndexEntriesOffset + i * entrySize);
  }
  // From version 3 on a flag tells that the table has no primary index of its own; the automatic
  // definition then replaces whatever entry 0 held.
  if (version >= 3 && stored[kOldNoPrimaryOffset] != 0) slots[0] = AutoPrimaryIndexDefinition();
  std::vector<std::vector<std::uint8_t>> textPages;
  if (version >= 3) {
    TIndexDefinition& text = slots[kTextIndexSlot];
    // The slot is reset before it is filled, so nothing read from an old entry remains in it.
    // Versions 3 and 4 get the text index without fields; version 5 brings its field list and
    // parameter pages along.
    text = {};
    text.IndexName.Assign(kTextIndexName);
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = 3;
    text.NoKeyStatistics = 1;
    if (version == 5) {
      const TIndexDefinition oldText =
          ReadOldIndexEntry(stored.data(), version, kOldTextEntryOffset);
      text.KeyFieldCount = oldText.KeyFieldCount;
      text.KeyFields = oldText.KeyFields;
      // The parameter chain, each page once.
      std::int32_t page = LoadInt32(stored.data() + kOldTextParamsPageOffset);
      std::unordered_set<std::int32_t> seen;
      const std::int64_t pages = oldIndex.Size() / kOldIndexPageSize;
      // Ends at link 0, at a page beyond the file or at one already seen, so a damaged chain that
      // runs in a circle cannot loop forever.
      while (page > 0 && page < pages && seen.insert(page).second) {
        std::vector<std::uint8_t> bytes(kOldIndexPageSize);
        oldIndex.ReadAt(std::int64_t{page} * kOldIndexPageSize, bytes.data(), kOldIndexPageSize);
        Scramble(bytes.data(), bytes.size());
        // The next link is taken after unscrambling and before the buffer is moved away.
        page = LoadInt32(bytes.data() + kOldPageNextOffset);
        textPages.push_back(std::move(bytes));
      }
    }
  }
  oldIndex.Close();
  // The copied chain is linked again over its new page numbers 1, 2, ...
  for (std::size_t p = 0; p < textPages.size(); ++p) {
    // Three pages get the links 2, 3 and 0. The old numbers are worthless here because the pages
    // are written one behind another.
    const std::int32_t next = p + 1 < textPages.size() ? static_cast<std::int32_t>(p + 2) : 0;
    StoreInt32(textPages[p].data() + kOldPageNextOffset, next);
  }
  if (!textPages.empty()) {
    index.DataRootPages[kTextIndexSlot] = 1;
    // With three pages copied, 4 is the next number to give out; leaving it at 1 would hand out
    // pages that hold the parameters.
    index.NextEndingPage = static_cast<std::int32_t>(textPages.size()) + 1;
  }
  StartProgress();
  {
    TUpgradeFile file(engine, StagedFile(engine.IndexExtension()), inMemory);
    file.Create();
    std::uint8_t bytes[kIndexHeaderSize];
    WriteIndexHeader(index, bytes);
    Encipher(bytes, kIndexHeaderSize);
    file.WriteAt(0, bytes, kIndexHeaderSize);
    std::vector<std::uint8_t> definitions(kIndexDefinitionAreaSize);
    for (std::int32_t i = 0; i < kIndexSlots; ++i) {
      std::memcpy(definitions.data() + i * kIndexDefinitionSize,
                  &slots[static_cast<std::size_t>(i)], kIndexDefinitionSize);
      Progress("Upgrading index definitions for " + name, i, kIndexSlots);
    }
    Encipher(definitions.data(), kIndexDefinitionAreaSize);
    file.WriteAt(kIndexHeaderSize, definitions.data(), kIndexDefinitionAreaSize);
    for (std::size_t p = 0; p < textPages.size(); ++p) {
      Encipher(textPages[p].data(), kOldIndexPageSize);
      // Page p + 1 lies p page sizes behind the header area, which matches the links set above.
      file.WriteAt(kIndexFileHeaderSize + static_cast<std::int64_t>(p) * kOldIndexPageSize,
                   textPages[p].data(), kOldIndexPageSize);
    }
  }
  Progress("Upgrading index definitions for " + name, 1, 1);
  Log("Index definitions of " + name + " upgraded to " + "latest table version " + kLatest);
}

void TTableUpgrade::UpgradeBlobs() {
  const std::string oldName = TableFile(engine.BlobExtension());
  TUpgradeFile oldBlob(engine, oldName, inMemory);
  oldBlob.Open();
  std::uint8_t stored[kOldBlobHeaderSize];
  if (oldBlob.Size() < kOldBlobHeaderSize) c.RaiseError(VORTAQ_READERR);
  oldBlob.ReadAt(0, stored, kOldBlobHeaderSize);
  Scramble(stored, sizeof stored);
  TBlobHeader blob{};
  blob.UpdateStamp = LoadInt32(stored + kOldBlobStampOffset);
  blob.VersionNum = TDataEngine::kCurrentTableVersion;
  std::memcpy(blob.FileSignature, &engine.SignatureDigest(), sizeof blob.FileSignature);
  blob.NextFreeBlock =
      OldBlobReferenceToBlock(LoadInt32(stored + kOldBlobNextFreeOffset), oldBlockSize, version);
  const std::int32_t ending = LoadInt32(stored + kOldBlobNextEndingOffset);
  // Version 5 already stores a block number; older versions store a reference that has to be
  // converted, with 0 or less taken as an empty file. The floor of 1 below keeps the block count
  // from going negative.
  blob.NextEndingBlock =
      version >= 5 ? ending
                   : (ending <= 0 ? 1 : OldBlobReferenceToBlock(ending, oldBlockSize, version));
  if (blob.NextEndingBlock < 1) blob.NextEndingBlock = 1;
  const std::int32_t count = blob.NextEndingBlock - 1;
  // Checked in 64 bits before a staged BLOB file is created, so the copy loop does not run past
  // the end of the old file.
  if (kOldBlobHeaderSize + std::int64_t{count} * oldBlockSize > oldBlob.Size()) {
    c.RaiseError(VORTAQ_READERR);
  }
  Log("BLOB header of " + name + " upgraded to " + "latest table version " + kLatest);
  StartProgress();
  {
    TUpgradeFile file(engine, StagedFile(engine.BlobExtension()), inMemory);
    file.Create();
    std::uint8_t bytes[kBlobHeaderSize];
    WriteBlobHeader(blob, bytes);
    Encipher(bytes, kBlobHeaderSize);
    file.WriteAt(0, bytes, kBlobHeaderSize);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(newBlockSize));
    for (std::int32_t n = 1; n <= count; ++n) {
      // The buffer still holds the previous block, enciphered, and the old block may be up to 7
      // bytes shorter than the new one. Without the clearing those bytes would end up behind the
      // data.
      std::fill(block.begin(), block.end(), std::uint8_t{0});
      oldBlob.ReadAt(kOldBlobHeaderSize + std::int64_t{n - 1} * oldBlockSize, block.data(),
                     oldBlockSize);
      Scramble(block.data(), static_cast<std::size_t>(oldBlockSize));
      TBlockHeader h;
      ReadBlockHeader(block.data(), h);
      if (version < 5) {
        // The links change to block numbers in the same way as the references in the records, so
        // both lead to the same blocks.
        h.PrevNumber = OldBlobReferenceToBlock(h.PrevNumber, oldBlockSize, version);
        h.NextNumber = OldBlobReferenceToBlock(h.NextNumber, oldBlockSize, version);
      }
      WriteBlockHeader(h, block.data());
      Encipher(block.data(), newBlockSize);
      file.WriteAt(kBlobHeaderSize + std::int64_t{n - 1} * newBlockSize, block.data(),
                   newBlockSize);
      Progress("Upgrading BLOB blocks for " + name, n, count);
    }
    // With an unchanged size the blocks are as full as before. Otherwise packing waits until all
    // blocks are written, because a chain may lead to later blocks and PackChain reads them from
    // the staged file.
    if (newBlockSize != oldBlockSize) {
      for (std::int32_t first : chains) PackChain(file, first);
    }
  }
  oldBlob.Close();
  Progress("Upgrading BLOB blocks for " + name, 1, 1);
  Log(std::to_string(count) + " BLOB blocks of " + name + " upgraded to " +
      "latest table version " + kLatest);
}

// Works in two passes: the first gathers the chain's blocks and bytes in memory, the second deals
// the bytes out again. With room for 50 bytes per old block and 54 per new one, a value of 120
// goes from 50, 50, 20 to 54, 54, 12. The block numbers and links stay as they are.
void TTableUpgrade::PackChain(TUpgradeFile& File, std::int32_t FirstBlock) {
  const std::int32_t count =
      static_cast<std::int32_t>((File.Size() - kBlobHeaderSize) / newBlockSize);
  const std::int32_t oldArea = oldBlockSize - kBlockHeaderSize;
  const std::int32_t newArea = newBlockSize - kBlockHeaderSize;
  // The chain's blocks, each once, and the stored bytes they hold.
  std::vector<std::int32_t> chain;
  std::vector<std::vector<std::uint8_t>> blocks;
  std::unordered_set<std::int32_t> seen;
  std::vector<std::uint8_t> data;
  std::int32_t total = 0;
  // Ends at link 0, at a number outside the file or at a block already seen.
  for (std::int32_t n = FirstBlock; n > 0 && n <= count && seen.insert(n).second;) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(newBlockSize));
    File.ReadAt(kBlobHeaderSize + std::int64_t{n - 1} * newBlockSize, block.data(), newBlockSize);
    Decipher(block.data(), newBlockSize);
    TBlockHeader h;
    ReadBlockHeader(block.data(), h);
    // The length of the whole value is taken from the chain's first block.
    if (chain.empty()) total = h.TotalLength;
    // A stated length beyond the old data area is cut to it, so the copy stays inside the block.
    const std::int32_t length = std::min<std::int32_t>(h.Length, oldArea);
    data.insert(data.end(), block.begin() + kBlockHeaderSize,
                block.begin() + kBlockHeaderSize + length);
    chain.push_back(n);
    blocks.push_back(std::move(block));
    n = h.NextNumber;
  }
  // Nothing has been written yet, so the chain stays as it was copied.
  if (chain.empty() || total <= 0) return;
  // Bytes beyond the value's stated length are dropped; when fewer were found, none are made up.
  if (data.size() > static_cast<std::size_t>(total)) data.resize(static_cast<std::size_t>(total));
  // The stored bytes over the same blocks, every block but the last of the
  // value full.
  std::size_t at = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::vector<std::uint8_t>& block = blocks[i];
    TBlockHeader h;
    ReadBlockHeader(block.data(), h);
    // The last blocks may come out empty: 102 bytes stored as 50, 50, 2 become 54, 48, 0. Such a
    // block stays in the chain with length 0.
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(newArea),
                                                     data.size() > at ? data.size() - at : 0);
    // Clears the old bytes first, so that a block now holding less keeps no remains of its former
    // content.
    std::fill(block.begin() + kBlockHeaderSize, block.end(), std::uint8_t{0});
    if (length > 0) {
      std::memcpy(block.data() + kBlockHeaderSize, data.data() + at, length);
    }
    at += length;
    h.Length = static_cast<std::uint16_t>(length);
    WriteBlockHeader(h, block.data());
    Encipher(block.data(), newBlockSize);
    File.WriteAt(kBlobHeaderSize + std::int64_t{chain[i] - 1} * newBlockSize, block.data(),
                 newBlockSize);
  }
}

// --- The cursor's side ------------------------------------------------------------------

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  // The cursor's own guards come first, for a remote cursor too: its server
  // would make the cursor exclusive and writable before acting.
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();
  // The server does the whole upgrade for a remote cursor, so no file is touched on this side.
  if (IsRemote()) {
    RemoteRepairOrUpgrade(REQUEST_UPGRADETABLE, false, false, SendProgress, SendLog, false);
    return;
  }
  // A swap a killed process left half done is finished first, so that the
  // files read below are one table's.
  RecoverUnfinishedSwap();
  TTableUpgrade upgrade(*this);
  if (!upgrade.Run()) return;
  // Written after Run returned true, which means the swap is done and the upgraded table stands
  // under its own name.
  DoLog(CutLogLine("Upgrade of table " + ProperTableName() + " to version " + kLatest +
                   " completed at " + MaintenanceDateTime(OSGetLocalDateTime())));
  // Cleared after the last log line, since DoLog still needs the callback for it.
  FLogCallback = nullptr;
  FLogClientData = 0;
  FSteppedProgressCallback = nullptr;
  FSteppedProgressClientData = 0;
}

}  // namespace vortaq
