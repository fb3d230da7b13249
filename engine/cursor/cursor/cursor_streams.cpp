// SaveToStream and LoadFromStream: the cursor's records as a table stream
// (layout and checks in cursor/transfer/table_stream.h) and back.
//
// Modes: 0 data only; 1 a copy keeping record numbers, IDs and hashes (the
// fill of a cached-updates copy); 2 the changed records of a copy, in
// physical order, replayed on the real table (deletes, updates, inserts)
// with the cache-error protocol: the callback answers fail, abort, retry
// or skip for each record that fails.
//
// Saving and the change mode switch the cursor to physical order with its
// range off and restore both afterwards, also on failure. Loading raises
// 11312 with the stream error's text for a stream that is not sound;
// records added before the error stay.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/abort.h"
#include "core/engine/data_engine.h"
#include "cursor/cursor/data_cursor.h"
#include "cursor/transfer/table_stream.h"
#include "library/expression/exp_convert.h"
#include "navigation_support.h"
#include "transfer_progress.h"

namespace vortaq {
namespace {

constexpr std::uint16_t REQUEST_LOADFROMSTREAM = 580;
constexpr std::uint16_t REQUEST_SAVETOSTREAM = 590;

// Room for the larger of two values and a text form (conversions).
constexpr std::size_t kConvertRoom = 1024;

// LoadFromStream takes the size of its source as a signed 32-bit number, so a stream larger than
// this could not be handed back to it.
constexpr std::size_t kMaxStreamSize = std::numeric_limits<std::int32_t>::max();

// What ApplyStreamChange is doing with a record, told to the cache-error callback together with
// the failure.
constexpr std::uint8_t kOperationInsert = 0;
constexpr std::uint8_t kOperationModify = 1;
constexpr std::uint8_t kOperationDelete = 2;

// The callback's answers. ApplyStreamChange takes a value other than these three as skip.
constexpr std::uint8_t kResponseFail = 0;
constexpr std::uint8_t kResponseAbort = 1;
constexpr std::uint8_t kResponseRetry = 2;

}  // namespace

// Message and FieldName replace what Names() put there; the other names stay. The callers go on as
// if this cannot return: it must raise.
void TDataCursor::RaiseTransferError(std::uint16_t Code, std::string_view Message,
                                     std::string_view FieldName) const {
  TErrorNames names = Names();
  names.Message = std::string(Message);
  names.FieldName = std::string(FieldName);
  DataSession().Engine().RaiseError(Code, names);
}

// --- Saving ------------------------------------------------------------------------------

void TDataCursor::WriteStreamValues(TStreamWriter& Writer, std::uint8_t* RecordBuffer,
                                    bool BlobsBlank) {
  std::vector<std::uint8_t> value;
  // Values go out in field position order, the order in which SaveToStream lists the fields in the
  // header. The reader pairs values and header fields by that order alone, so both loops must stay
  // alike.
  for (std::uint16_t pos = 1; pos <= FFieldCount; ++pos) {
    const TFieldDefinition& field = *GetFieldDefinitionByPos(pos);
    bool blank = false;
    if (field.DataType == ftBlob) {
      // Without a destination only the blank flag is asked for; the contents are read through the
      // BLOB calls below.
      GetField(pos, RecordBuffer, nullptr, blank);
      if (blank || BlobsBlank) {
        Writer.PutByte(0);
        continue;
      }
      std::int32_t size = 0;
      OpenBlob(pos, RecordBuffer, kBlobRead, false, true, size);
      try {
        // The 5 bytes are the presence byte and the 4-byte size. The check comes before Extend, so
        // the buffer never grows for a BLOB that cannot fit: at 2,147,483,600 bytes written, a
        // BLOB of 100 makes 2,147,483,705, over the limit of 2,147,483,647.
        if (Writer.Size() + 5 + static_cast<std::size_t>(size) > kMaxStreamSize) {
          RaiseTransferError(VORTAQ_SAVESTREAMERROR, "Stream data larger than 2 GB");
        }
        Writer.PutByte(1);
        Writer.PutInteger(size);
        // GetBlob writes straight into the stream buffer. Nothing may be put to the writer between
        // Extend and GetBlob, as a growing buffer could move and leave the pointer behind. An
        // empty BLOB is still written as present, with size 0.
        std::uint8_t* contents = Writer.Extend(static_cast<std::size_t>(size));
        std::int32_t actual = 0;
        if (size > 0) GetBlob(pos, RecordBuffer, 0, contents, size, actual, false);
      } catch (...) {
        // The BLOB was opened on the caller's record copy, which is used again for the next
        // record, so it is freed on failure too.
        FreeBlob(pos, RecordBuffer, false, true);
        throw;
      }
      FreeBlob(pos, RecordBuffer, false, true);
      continue;
    }
    // Zeroed for each field, so that bytes of the field before do not reach the stream behind a
    // shorter value. One byte at least gives a field of size 0 a valid pointer.
    value.assign(std::max<std::size_t>(field.DataSize, 1), 0);
    GetField(pos, RecordBuffer, value.data(), blank);
    if (blank) {
      Writer.PutByte(0);
      continue;
    }
    Writer.PutByte(1);
    // The whole field size is written without a length: the reader takes the size from the
    // header's field list.
    Writer.Put(value.data(), field.DataSize);
  }
  // Fixed-size values are checked once per record, so the buffer may pass the limit by part of one
  // record before the error is raised.
  if (Writer.Size() > kMaxStreamSize) {
    RaiseTransferError(VORTAQ_SAVESTREAMERROR, "Stream data larger than 2 GB");
  }
}

// Writes the header, then each record as an optional record header and its values. Changes are
// found by walking the physical slots; the other two modes read through the cursor's own
// navigation, in its current index order.
void TDataCursor::SaveToStream(std::vector<std::uint8_t>& DestBuffer, std::uint8_t Mode,
                               bool SendProgress) {
  DestBuffer.clear();
  if (IsRemote()) {
    RemoteSaveToStream(DestBuffer, Mode, SendProgress);
    return;
  }
  if (Mode > kStreamChanges) RaiseTransferError(VORTAQ_SAVESTREAMERROR, "Invalid stream mode");
  const std::uint8_t savedIndexPos = FIndexPos;
  const bool savedRange = FRangeInEffect;
  const bool savedFilters = FFiltersInEffect;
  // The flags are put back after the index is selected and before the refresh, which has to see
  // the restored state.
  auto restore = [&] {
    SelectIndex(savedIndexPos);
    FRangeInEffect = savedRange;
    FFiltersInEffect = savedFilters;
    RefreshRangeAndFilters();
  };
  try {
    if (Mode == kStreamChanges) {
      SelectIndex(kPhysicalOrderIndexPos);
      FRangeInEffect = false;
      RefreshRangeAndFilters();
    }
    TStreamWriter writer(DestBuffer);
    std::vector<TStreamField> fields;
    fields.reserve(FFieldCount);
    // The field list lets the loading side match fields by name and read values of this table's
    // sizes, even when its own table is built differently.
    for (std::uint16_t pos = 1; pos <= FFieldCount; ++pos) {
      const TFieldDefinition& field = *GetFieldDefinitionByPos(pos);
      fields.push_back(
          TStreamField{field.DataType, field.DataSize, field.DataDecimals, field.FieldName.Str()});
    }
    writer.WriteHeader(DataSession().Engine().SignatureDigest(), fields);
    TTransferProgress progress(*this);
    std::vector<std::uint8_t> record(FRecordSize);
    std::uint64_t done = 0;
    if (Mode == kStreamChanges) {
      // Slots are walked by number because deleted records have to be sent as well, and reading
      // record by record through the cursor would pass over them.
      const std::int32_t used = PhysicalRecordsUsed();
      for (std::int32_t number = 1; number <= used; ++number) {
        {
          // The read scope covers only the copy of the record; the status check, the BLOB reads
          // and the progress report work from that copy.
          TCursorReadScope scope(*this);
          SetCurrentRecord(number);
          std::memcpy(record.data(), FCurrentRecord->Buffer(), FRecordSize);
        }
        const std::uint8_t status = GetRecordStatus(record.data());
        // Outside a cached-updates copy a slot of status 1 is a free slot,
        // whose bytes 1-4 link the free chain: sent as a delete it would
        // delete whatever record that link names.
        const bool change = status != kRecordInUse && (FCachedUpdates || status != kRecordFree);
        if (change) {
          TStreamRecordHeader header;
          header.RecordNumber = GetRecordNo(record.data());
          header.RecordID = GetRecordID(record.data());
          header.Hash = RecordHashOf(record.data());
          header.Status = status;
          writer.WriteRecordHeader(header);
          // A deleted record's values are never applied, and its BLOBs
          // were emptied by the delete.
          WriteStreamValues(writer, record.data(), status == kStreamRecordDeleted);
        }
        // Counts the slots looked at, not the changes written, so progress reaches its total even
        // when few records changed.
        progress.Report(static_cast<std::uint64_t>(++done), static_cast<std::uint64_t>(used));
      }
    } else {
      // A negative count would turn into a huge unsigned total.
      const auto total = static_cast<std::uint64_t>(std::max(GetRecordCount(), 0));
      SetToBegin();
      while (GetNextRecord(record.data()) == kReadOK) {
        if (Mode == kStreamCopy) {
          TStreamRecordHeader header;
          header.RecordNumber = GetRecordNo(record.data());
          header.RecordID = GetRecordID(record.data());
          header.Hash = RecordHashOf(record.data());
          header.Status = GetRecordStatus(record.data());
          writer.WriteRecordHeader(header);
        }
        WriteStreamValues(writer, record.data(), false);
        progress.Report(++done, total);
      }
    }
    writer.Finish();
    progress.Finish();
  } catch (...) {
    // A caller never gets half a stream: after a failure the buffer is empty.
    DestBuffer.clear();
    if (Mode == kStreamChanges) {
      try {
        restore();
      } catch (...) {
        // The first failure is the one to report.
      }
    }
    throw;
  }
  // Outside the try block, so that a restore that fails here is not run a second time by the
  // handler.
  if (Mode == kStreamChanges) restore();
}

// --- Loading -------------------------------------------------------------------------------

void TDataCursor::ReadStreamValues(TStreamReader& Reader, const TStreamHeader& Header,
                                   std::span<const std::uint16_t> Targets,
                                   std::uint8_t* RecordBuffer, bool Store) {
  // Targets[i] is the 1-based position in this table of the stream's field i. With Store false the
  // values are still read, since only reading them brings the reader to the next record.
  std::vector<std::uint8_t> value;
  for (std::size_t i = 0; i < Header.Fields.size(); ++i) {
    const TStreamField& source = Header.Fields[i];
    const std::uint16_t pos = Targets[i];
    const TFieldDefinition& target = *GetFieldDefinitionByPos(pos);
    auto check = [&](TStreamError Error) {
      if (Error != TStreamError::None) {
        RaiseTransferError(VORTAQ_LOADSTREAMERROR, StreamErrorText(Error), target.FieldName.View());
      }
    };
    bool present = false;
    check(Reader.ReadPresence(present));
    // Expression fields are calculated, never stored.
    const bool store = Store && target.ExpressionField == 0;
    if (!present) {
      // A blank is stored explicitly, replacing whatever InitRecord left in the field.
      if (store) PutField(pos, RecordBuffer, nullptr);
      continue;
    }
    // A BLOB carries its own size in the stream and other values do not, so neither can be
    // converted into the other here.
    if ((target.DataType == ftBlob) != (source.DataType == ftBlob)) {
      check(TStreamError::DataValue);
    }
    std::span<const std::uint8_t> bytes;
    if (target.DataType == ftBlob) {
      check(Reader.ReadBlobValue(bytes));
      if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        check(TStreamError::BlobSize);
      }
      if (!store) continue;
      // An empty BLOB is opened too and just gets no bytes. What is opened here stays with the
      // record buffer until LoadFromStream frees the record's BLOBs.
      std::int32_t size = 0;
      OpenBlob(pos, RecordBuffer, kBlobReadWrite, false, true, size);
      if (!bytes.empty()) {
        PutBlob(pos, RecordBuffer, 0, bytes.data(), static_cast<std::int32_t>(bytes.size()), false);
      }
      continue;
    }
    // Read with the stream's size, not the table's. A 20-byte string for a 30-byte field takes 20
    // bytes from the stream, gets a buffer of 30 + 1024 bytes, and is converted in place because
    // the sizes differ.
    check(Reader.ReadFixedValue(source.DataSize, bytes));
    if (!store) continue;
    // Zeros behind the value end a string that fills its whole size.
    value.assign(std::max<std::size_t>(bytes.size(), target.DataSize) + kConvertRoom, 0);
    if (!bytes.empty()) std::memcpy(value.data(), bytes.data(), bytes.size());
    if (source.DataType != target.DataType || source.DataSize != target.DataSize) {
      if (!ConvertFieldValue(source.DataType, source.DataSize, source.DataDecimals, target.DataType,
                             target.DataSize, target.DataDecimals, value.data())) {
        check(TStreamError::DataValue);
      }
    }
    PutField(pos, RecordBuffer, value.data());
  }
}

// Leaves the slot's record in FCurrentRecord after the read scope has ended; ApplyStreamChange
// takes the old values from there.
void TDataCursor::ReadPhysicalRecord(std::int32_t RecordNumber) {
  TCursorReadScope scope(*this);
  SetCurrentRecord(RecordNumber);
}

// Replays one cached change and repeats it as long as the callback answers retry. It returns when
// the change is written or skipped, and throws on fail or abort.
void TDataCursor::ApplyStreamChange(const TStreamRecordHeader& Header, std::uint8_t* RecordBuffer,
                                    std::uint8_t* OldRecordBuffer) {
  const bool deleted = Header.Status == kStreamRecordDeleted;
  std::uint8_t operation = kOperationInsert;
  // A record number above 0 names a record of the real table: number 57 is a delete if its status
  // is deleted, otherwise an update. Number 0 was added in the cache and is inserted;
  // LoadFromStream has already dropped such records that were deleted again.
  if (Header.RecordNumber > 0) operation = deleted ? kOperationDelete : kOperationModify;
  bool retrying = false;
  for (;;) {
    try {
      switch (operation) {
        case kOperationDelete:
          ReadPhysicalRecord(Header.RecordNumber);
          DeleteRecord(RecordBuffer, false);
          break;
        case kOperationModify:
          ReadPhysicalRecord(Header.RecordNumber);
          // Only the first try compares hashes. A retry goes on from the record just read, so a
          // change made meanwhile by someone else no longer stops it here.
          if (!retrying) {
            // The lock checks the hash the copy was filled with against
            // the table's record as it is now.
            std::vector<std::uint8_t> read(RecordBuffer, RecordBuffer + FRecordSize);
            // Works on a copy, because this call fills the buffer it is given and RecordBuffer
            // holds the new values still to be written.
            GetCurrentRecord(read.data(), true);
          }
          // Taken before the write, while the current record still holds the table's version.
          std::memcpy(OldRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
          ModifyRecord(RecordBuffer, true, false, false);
          break;
        default:
          AppendRecord(RecordBuffer, false, false, false, false, false);
          break;
      }
      return;
    } catch (const EAbort&) {
      // An abort passes up without asking the callback.
      throw;
    } catch (const std::exception& e) {
      // An insert has no record in the table, so its old buffer keeps the zeros LoadFromStream put
      // there.
      if (operation != kOperationInsert) {
        // The failed write took the table's locks, so the record read now
        // is the table's current version.
        try {
          ReadPhysicalRecord(Header.RecordNumber);
          std::memcpy(OldRecordBuffer, FCurrentRecord->Buffer(), FRecordSize);
        } catch (...) {
          std::fill(OldRecordBuffer, OldRecordBuffer + FRecordSize, std::uint8_t{0});
        }
      }
      // Starts as fail: if the callback leaves it alone, the original exception goes on to the
      // caller.
      std::uint8_t response = kResponseFail;
      CacheError(Header.RecordNumber, RecordBuffer, OldRecordBuffer, e, operation, retrying,
                 response);
      if (response == kResponseFail) throw;
      if (response == kResponseAbort) throw EAbort();
      // Skip: returning normally lets LoadFromStream go on with the next record.
      if (response != kResponseRetry) return;
      retrying = true;
    }
  }
}

void TDataCursor::LoadFromStream(const std::uint8_t* SourceBuffer, std::int32_t SourceBufferSize,
                                 std::uint8_t Mode, bool SendProgress, bool SendErrors) {
  // An empty source is no error: it adds nothing and reports completion, before the mode is even
  // looked at.
  if (SourceBufferSize < 1 || SourceBuffer == nullptr) {
    DoProgress(100);
    return;
  }
  if (IsRemote()) {
    RemoteLoadFromStream(SourceBuffer, SourceBufferSize, Mode, SendProgress, SendErrors);
    return;
  }
  if (Mode > kStreamChanges) RaiseTransferError(VORTAQ_LOADSTREAMERROR, "Invalid stream mode");
  const auto size = static_cast<std::size_t>(SourceBufferSize);
  TStreamReader reader(SourceBuffer, size);
  TStreamHeader header;
  TDataEngine& engine = DataSession().Engine();
  const TStreamError headerError =
      reader.ReadHeader(engine.SignatureDigest(), TDataEngine::DefaultSignatureDigest(), header);
  if (headerError != TStreamError::None) {
    RaiseTransferError(VORTAQ_LOADSTREAMERROR, StreamErrorText(headerError));
  }
  TTransferProgress progress(*this);
  progress.Report(reader.Position(), size);
  std::vector<std::uint16_t> targets;
  targets.reserve(header.Fields.size());
  for (const TStreamField& field : header.Fields) {
    // Fields are matched by name, so their order may differ from the table's. The distance from
    // the first definition gives the position: the third definition is 2 away and gets position 3.
    const TFieldDefinition* target = GetFieldDefinitionByName(field.Name);
    targets.push_back(static_cast<std::uint16_t>(target - FFieldDefinitions.data() + 1));
  }

  const bool savedSuppressRecordIDs = FSuppressRecordIDs;
  const std::uint8_t savedIndexPos = FIndexPos;
  const bool savedRange = FRangeInEffect;
  const bool savedFilters = FFiltersInEffect;
  auto restore = [&] {
    FSuppressRecordIDs = savedSuppressRecordIDs;
    if (Mode == kStreamChanges) {
      SelectIndex(savedIndexPos);
      FRangeInEffect = savedRange;
      FFiltersInEffect = savedFilters;
    }
    // A cached-updates copy's fill refreshes once the copy is marked, so
    // that its reads keep the record numbers the stream put into its slots.
    if (!FFillingCache) ForceRefresh();
  };
  std::vector<std::uint8_t> record(FRecordSize);
  std::vector<std::uint8_t> old(FRecordSize);
  try {
    // The copy's records bring their IDs along in the stream, so none are to be assigned while it
    // is filled.
    if (Mode == kStreamCopy) FSuppressRecordIDs = true;
    if (Mode == kStreamChanges) {
      SelectIndex(kPhysicalOrderIndexPos);
      FRangeInEffect = false;
      RefreshRangeAndFilters();
    }
    while (!reader.AtEnd()) {
      TStreamRecordHeader recordHeader;
      if (Mode != kStreamDataOnly) {
        const TStreamError error = reader.ReadRecordHeader(header, recordHeader);
        if (error != TStreamError::None) {
          RaiseTransferError(VORTAQ_LOADSTREAMERROR, StreamErrorText(error));
        }
      }
      const bool deleted = Mode == kStreamChanges && recordHeader.Status == kStreamRecordDeleted;
      // Both buffers serve every record and are reset first, so that no value or old image carries
      // over from the one before.
      InitRecord(record.data());
      std::fill(old.begin(), old.end(), std::uint8_t{0});
      try {
        ReadStreamValues(reader, header, targets, record.data(), !deleted);
        switch (Mode) {
          case kStreamDataOnly:
            AppendRecord(record.data(), false, true, false, false, false);
            break;
          case kStreamCopy:
            PutRecordNo(record.data(), recordHeader.RecordNumber);
            PutRecordID(record.data(), recordHeader.RecordID);
            // Must follow ReadStreamValues: for a stream without hashes the hash is calculated
            // from the values now in the record.
            PutRecordHash(record.data(), header.HasRecordHash() ? recordHeader.Hash
                                                                : CalcRecordHash(record.data()));
            AppendRecord(record.data(), false, false, false, false, true);
            break;
          default:
            // Inserted and deleted again in the cache: nothing to send.
            if (deleted && recordHeader.RecordNumber <= 0) break;
            PutRecordID(record.data(), recordHeader.RecordID);
            // The hash from the cached copy travels in the record, for the comparison when
            // ApplyStreamChange locks the table's record.
            PutRecordHash(record.data(), recordHeader.Hash);
            ApplyStreamChange(recordHeader, record.data(), old.data());
            break;
        }
      } catch (...) {
        // Frees the BLOBs ReadStreamValues opened, on failure as on success; the next InitRecord
        // would otherwise overwrite the fields that lead to them.
        FreeRecordBlobs(record.data(), false);
        throw;
      }
      FreeRecordBlobs(record.data(), false);
      progress.Report(reader.Position(), size);
    }
  } catch (...) {
    try {
      restore();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  restore();
  progress.Finish();
}

}  // namespace vortaq
