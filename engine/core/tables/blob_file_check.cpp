// The BLOB file's header check at open, and the verification and repair of
// its header against the file's size. The block size comes from the data
// header, which nothing else validates here: an unusable one is reported,
// never divided by.
#include <cstdint>
#include <limits>
#include <string>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/blob_file.h"
#include "core/tables/header_repair.h"

namespace vortaq {

void TBlobFile::CheckHeader() {
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) RaiseTableError(VORTAQ_HEADERCORRUPT);
}

bool TBlobFile::RepairHeader(TReadingCursor* DataCursor, bool VerifyOnly) {
  THeaderRepairLog log(DataCursor, VerifyOnly);
  const std::int64_t blockSize = BlobBlockSize();
  if (!UsableBlobBlockSize(blockSize)) {
    log.Finding("Invalid BLOB block size in table header (" + std::to_string(blockSize) + ")",
                kErrorNotFixed);
  } else {
    TBlockSpan span = WholeBlocks(GetSize(), kBlobHeaderSize, blockSize);
    if (span.Remainder != 0) {
      log.Finding("BLOB blocks not aligned on even block size boundaries");
      if (log.Repairing()) {
        CutFile(GetSize() - span.Remainder);
        span = WholeBlocks(GetSize(), kBlobHeaderSize, blockSize);
      }
    }
    if (FHeader.NextEndingBlock != span.Blocks + 1) {
      if (span.Blocks >= std::numeric_limits<std::int32_t>::max()) {
        log.Finding("Physical BLOB block count not correct", kErrorNotFixed);
      } else {
        log.Finding("Physical BLOB block count not correct");
        if (log.Repairing()) FHeader.NextEndingBlock = static_cast<std::int32_t>(span.Blocks + 1);
      }
    }
  }
  if (!ValidBlockNumber(FHeader.NextFreeBlock)) {
    log.Finding("Invalid free BLOB block pointer in header");
    if (log.Repairing()) FHeader.NextFreeBlock = 0;
  }
  if (log.Repairing()) {
    FHeader.VersionNum = TDataEngine::kCurrentTableVersion;
    MarkHeaderDirty();
  }
  return log.Sound();
}

}  // namespace vortaq
