// The properties the table header fuzzer checks, one input at a time (see
// header_fuzz.h). The files live in the engine's in-memory registry, so a
// run touches no disk.
#include "header_fuzz.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/definitions/field_definitions.h"
#include "core/engine/data_engine.h"
#include "core/files/engine_file.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_file.h"
#include "core/tables/header_repair.h"
#include "core/tables/index_file.h"
#include "support/table_fakes.h"

namespace vortaq {
namespace {

using testing::TFakeCursor;
using testing::TFakeTable;

// Turns one byte string into a table's data, index and optional BLOB file images, puts them into
// the engine's memory registry and drives them through open, check, verify, repair, write back and
// reopen. ReadImages shapes the images, TTableFiles holds the opened files, and CheckEach and
// Report test one step over all of them, returning an empty string or the broken property. The
// order data, index, BLOB is shared by Files, kFileKinds and the per-file line lists, so a kind
// number means the same file throughout. Runs share one engine and fixed file names, so each must
// remove its files.
constexpr std::size_t kPrefixSize = 7;
constexpr std::uint16_t kFieldCountModulus = 33;
constexpr std::uint8_t kIndexCountModulus = 31;
constexpr const char* kDataName = "FuzzHeaders.dat";
constexpr const char* kIndexName = "FuzzHeaders.idx";
constexpr const char* kBlobName = "FuzzHeaders.blb";

// Input bytes in order; past the end, zeros.
class TInput {
 public:
  TInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  std::string Take(std::size_t Count) {
    std::string bytes(Count, '\0');
    // FAt may already lie beyond FSize, so it is compared first; the unsigned subtraction would
    // wrap otherwise. With FSize 10 and FAt 8, Take(4) copies two bytes, leaves two zeros and
    // moves FAt to 12.
    const std::size_t n = FAt < FSize ? std::min(Count, FSize - FAt) : 0;
    if (n != 0) std::memcpy(bytes.data(), FData + FAt, n);
    FAt += Count;
    return bytes;
  }
  std::uint16_t Take16() {
    const std::string b = Take(2);
    // The casts to unsigned stop a byte of 0x80 or more from being sign-extended into the other
    // half. Bytes 34 12 (hex) give 0x1234.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[0]) |
                                      static_cast<std::uint8_t>(b[1]) << 8);
  }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

// Version 6 and the default signature, at the offsets every table file
// shares.
void MakeOpenable(std::string& Header) {
  // Offset 8 holds the version and 9 to 24 the digest, so Header must have at least 25 bytes. This
  // has to run before ReadDataHeader parses the bytes.
  Header[8] = static_cast<char>(TDataEngine::kCurrentTableVersion);
  std::memcpy(Header.data() + 9, &TDataEngine::DefaultSignatureDigest(), 16);
}

struct TImages {
  std::string data, index, blob;
  bool hasBlob = false;
};

// The order of the Take calls is the input format: moving, adding or resizing one gives every
// later byte of a saved input another meaning. The counts are bounded before they size a read, so
// even the largest data or index image is 512 + 32 * 768 + 65535 = 90623 bytes.
TImages ReadImages(const std::uint8_t* Data, std::size_t Size) {
  TInput in(Data, Size);
  const std::uint16_t dataTail = in.Take16();
  const std::uint16_t indexTail = in.Take16();
  const std::uint16_t blobTail = in.Take16();
  TImages images;
  images.hasBlob = (in.Take(1)[0] & 1) != 0;

  TDataHeader data;
  std::string header = in.Take(kDataHeaderSize);
  MakeOpenable(header);
  // The header is decoded, adjusted and encoded again, so the field offsets stay the business of
  // ReadDataHeader and WriteDataHeader. A FieldCount of 40 becomes 40 % 33 = 7, and 7 definitions
  // are then taken from the input.
  ReadDataHeader(reinterpret_cast<const std::uint8_t*>(header.data()), data);
  data.Encrypted = 0;
  data.FieldCount = static_cast<std::uint16_t>(data.FieldCount % kFieldCountModulus);
  images.data.resize(kDataHeaderSize);
  WriteDataHeader(data, reinterpret_cast<std::uint8_t*>(images.data.data()));
  images.data += in.Take(std::size_t{kFieldDefinitionSize} * data.FieldCount);
  images.data.append(dataTail, '\0');

  header = in.Take(kIndexHeaderSize);
  MakeOpenable(header);
  const auto indexCount =
      static_cast<std::uint8_t>(static_cast<std::uint8_t>(header[33]) % kIndexCountModulus);
  // The reduced count is put back into the header so that it agrees with the slots laid out below.
  header[33] = static_cast<char>(indexCount);
  // The image always has 32 slots. A count byte of 40 becomes 40 % 31 = 9: slots 0 to 9 come from
  // the input, 31 - 9 - 1 = 21 slots are zeros, and slot 31 comes from the input again. At the
  // largest count, 30, the filler is 0 slots, so the unsigned subtraction cannot wrap.
  images.index = header + in.Take(std::size_t{kIndexDefinitionSize} * (indexCount + 1u));
  images.index.append(std::size_t{kIndexDefinitionSize} * (kTextIndexSlot - indexCount - 1u), '\0');
  images.index += in.Take(kIndexDefinitionSize);
  images.index.append(indexTail, '\0');

  if (images.hasBlob) {
    images.blob = in.Take(kBlobHeaderSize);
    MakeOpenable(images.blob);
    images.blob.append(blobTail, '\0');
  }
  return images;
}

TDataEngine& FuzzEngine() {
  static TDataEngine engine;
  // A static's initializer runs once, so Initialize is called on the first input only; should it
  // throw, the next call tries again.
  static const bool initialized = [] {
    engine.Initialize("vortaq.lck");
    return true;
  }();
  (void)initialized;
  return engine;
}

void PutMemoryFile(TDataEngine& Engine, const char* Name, const std::string& Contents) {
  TEngineFile file(&Engine);
  file.SetInMemory(true);
  file.SetFileName(Name);
  file.CreateFile();
  if (!Contents.empty()) file.Write(Contents.data(), static_cast<std::int32_t>(Contents.size()));
  file.CloseFile();
}

// Removes the run's files whatever happened to it.
class TMemoryFiles {
 public:
  explicit TMemoryFiles(TDataEngine& Engine) : FEngine(Engine) {}
  // Every name is tried, whether or not this run created that file. The catch sits inside the loop
  // so that one failed deletion does not keep the others from being tried, and because an
  // exception leaving a destructor would end the process.
  ~TMemoryFiles() {
    for (const char* name : {kDataName, kIndexName, kBlobName}) {
      TEngineFile file(&FEngine);
      file.SetInMemory(true);
      file.SetFileName(name);
      try {
        if (file.Exists()) file.DeleteFile();
      } catch (const EVORTAQEngineError&) {
      }
    }
  }
  TMemoryFiles(const TMemoryFiles&) = delete;
  TMemoryFiles& operator=(const TMemoryFiles&) = delete;

 private:
  TDataEngine& FEngine;
};

// The table's files, opened as the shared table opens them.
class TTableFiles {
 public:
  // The index and BLOB files are built on the data file, which is therefore the first member and
  // the first opened, and is destroyed last. If an open throws, the members already built are
  // destroyed and the exception goes to FuzzTableHeaders.
  TTableFiles(TDataEngine& Engine, TFakeTable& Table, bool HasBlob)
      : data(Table, &Engine), index(Table, data, &Engine) {
    data.SetInMemory(true);
    data.SetFileName(kDataName);
    index.SetInMemory(true);
    index.SetFileName(kIndexName);
    if (HasBlob) {
      blob = std::make_unique<TBlobFile>(Table, data, &Engine);
      blob->SetInMemory(true);
      blob->SetFileName(kBlobName);
    }
    data.OpenFile();
    index.OpenFile();
    if (blob) blob->OpenFile();
  }

  std::vector<TBufferedFile*> Files() {
    std::vector<TBufferedFile*> files{&data, &index};
    if (blob) files.push_back(blob.get());
    return files;
  }

  // Everything a verification must leave as it was.
  std::string Snapshot() {
    std::string bytes;
    TDataHeader dataHeader;
    data.GetHeader(dataHeader);
    bytes.append(reinterpret_cast<const char*>(&dataHeader), sizeof dataHeader);
    for (std::int16_t i = 1; i <= data.FieldCount(); ++i) {
      // Works on a copy: DataSize and DataDecimals are recomputed in both snapshots, so a
      // verification that recomputes them in the file's own definition does not count as a change.
      // Positions start at 1.
      TFieldDefinition d = *data.GetFieldDefinitionByPos(i);
      SetFieldDataSize(d);
      SetFieldDataDecimals(d);
      bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
    }
    TIndexHeader indexHeader;
    index.GetHeader(indexHeader);
    bytes.append(reinterpret_cast<const char*>(&indexHeader), sizeof indexHeader);
    for (std::uint8_t slot = 0; slot < kIndexSlots; ++slot)
      bytes.append(reinterpret_cast<const char*>(index.GetIndexDefinition(slot)),
                   sizeof(TIndexDefinition));
    if (blob) {
      TBlobHeader blobHeader;
      blob->GetHeader(blobHeader);
      bytes.append(reinterpret_cast<const char*>(&blobHeader), sizeof blobHeader);
    }
    // The separator keeps different sizes apart: 12 and 3 give "12;3;", while 1 and 23 give
    // "1;23;".
    for (TBufferedFile* file : Files()) bytes += std::to_string(file->GetSize()) + ";";
    return bytes;
  }

  TDataFile data;
  TIndexFile index;
  std::unique_ptr<TBlobFile> blob;
};

const char* const kFileKinds[] = {"data", "index", "BLOB"};

// Each file's check: the file kind's corruption error or the locale's.
std::string CheckEach(TTableFiles& Files) {
  std::size_t kind = 0;
  for (TBufferedFile* file : Files.Files()) {
    try {
      file->CheckHeader();
    } catch (const EVORTAQEngineError& e) {
      // An index file marked by a repair cut short asks for REPAIR TABLE.
      const bool expected = e.ErrorCode() == VORTAQ_HEADERCORRUPT ||
                            (kind == 0 && e.ErrorCode() == VORTAQ_CANNOTLOADLDDRV) ||
                            (kind == 1 && e.ErrorCode() == VORTAQ_INDEXCORRUPT);
      if (!expected) return std::string(kFileKinds[kind]) + " check raised " + e.ErrorMessage();
    }
    ++kind;
  }
  return {};
}

bool EndsWith(std::string_view Text, std::string_view End) {
  return Text.size() >= End.size() && Text.substr(Text.size() - End.size()) == End;
}

// One verification or repair of every file, the lines per file.
std::string Report(TTableFiles& Files, bool VerifyOnly,
                   std::vector<std::vector<std::string>>& Lines) {
  Lines.clear();
  std::size_t kind = 0;
  for (TBufferedFile* file : Files.Files()) {
    // A new cursor for each file, so that its log holds this file's lines alone and can be
    // compared with this file's result.
    TFakeCursor cursor(nullptr);
    const bool sound = file->RepairHeader(&cursor, VerifyOnly);
    if (sound != cursor.logLines.empty())
      return std::string(kFileKinds[kind]) + " result does not match its report";
    for (const std::string& line : cursor.logLines) {
      if (line.size() > kMaxLogLineLength) return "a line longer than 255 characters";
      // Only repair lines carry an ending; FuzzTableHeaders relies on that when it matches them
      // against the bare lines of a verification.
      if (!VerifyOnly && !EndsWith(line, kErrorFixed) && !EndsWith(line, kErrorNotFixed) &&
          !EndsWith(line, kErrorFieldRemoved) && !EndsWith(line, kErrorIndexRemoved)) {
        return "a repair line without its ending: " + line;
      }
    }
    Lines.push_back(cursor.logLines);
    ++kind;
  }
  return {};
}

// Whether a finding of the verification after a repair is one the repair
// leaves: one it could not fix, a page pointer, or the key of the
// automatic primary index in pages too small for it.
bool LeftByRepair(std::size_t Kind, const std::string& Line, const std::set<std::string>& NotFixed,
                  bool AutoKeyTooLong) {
  if (NotFixed.count(Line) != 0) return true;
  if (Kind != 1) return false;
  // These are matched as prefixes, since the text after them varies. The key size finding below is
  // compared whole, so the same words with anything after the last space are not excused.
  for (std::string_view pointer :
       {"Invalid free index page pointer", "Invalid root page pointer for index ",
        "Invalid data root page pointer for index "}) {
    if (Line.rfind(pointer, 0) == 0) return true;
  }
  return AutoKeyTooLong && Line == "Invalid key size of 5 for index ";
}

}  // namespace

std::string FuzzTableHeaders(const std::uint8_t* Data, std::size_t Size) {
  if (Size < kPrefixSize) return {};
  TDataEngine& engine = FuzzEngine();
  const TImages images = ReadImages(Data, Size);
  // Declared before the files are created, so that a failure halfway still removes those already
  // there, and before table and files, so that it is destroyed after them.
  TMemoryFiles cleanup(engine);
  PutMemoryFile(engine, kDataName, images.data);
  PutMemoryFile(engine, kIndexName, images.index);
  if (images.hasBlob) PutMemoryFile(engine, kBlobName, images.blob);
  TFakeTable table(engine);

  // Outlives the block below, whose end destroys the first set of file objects; the second set
  // must read the headers from the registry and not from the first set's memory.
  std::vector<std::vector<std::string>> repaired;
  {
    std::unique_ptr<TTableFiles> files;
    try {
      files = std::make_unique<TTableFiles>(engine, table, images.hasBlob);
    } catch (const EVORTAQEngineError&) {
      return {};  // refused at open: nothing for the checks
    }
    std::string broken = CheckEach(*files);
    if (!broken.empty()) return broken;

    // Taken after the checks, so that only the verification lies between the two snapshots.
    const std::string before = files->Snapshot();
    std::vector<std::vector<std::string>> verified;
    broken = Report(*files, true, verified);
    if (!broken.empty()) return broken;
    if (files->Snapshot() != before) return "a verification changed the files";

    broken = Report(*files, false, repaired);
    if (!broken.empty()) return broken;
    // The repair's results are written out explicitly here, since the reopened files can show only
    // what reached the registry.
    files->data.WriteHeader(true);
    files->data.WriteFieldDefinitions();
    files->index.WriteHeader(true);
    files->index.WriteIndexDefinitions(true);
    if (files->blob) files->blob->WriteHeader(true);
  }

  std::unique_ptr<TTableFiles> files;
  try {
    // The same open as before, but here a refusal breaks a property: files that opened once must
    // open again after their repair.
    files = std::make_unique<TTableFiles>(engine, table, images.hasBlob);
  } catch (const EVORTAQEngineError& e) {
    return std::string("the repaired files do not open: ") + e.ErrorMessage();
  }
  std::string broken = CheckEach(*files);
  if (!broken.empty()) return "after the repair, " + broken;
  std::vector<std::vector<std::string>> again;
  broken = Report(*files, true, again);
  if (!broken.empty()) return "after the repair, " + broken;
  // The division rounds down: 14 bytes beside the page header give 4, too short for the key of 5,
  // while 15 give 5 and the finding is no longer excused.
  const std::int64_t pageKeyLength =
      (std::int64_t{files->data.IndexPageSize()} - kPageHeaderSize) / 3;
  for (std::size_t kind = 0; kind < again.size(); ++kind) {
    std::set<std::string> notFixed;
    // Cutting the ending off gives the wording a verification uses, so a lasting fault matches its
    // repair line exactly. Both lists have one entry per file, as both openings use the same
    // hasBlob.
    for (const std::string& line : repaired[kind]) {
      if (EndsWith(line, kErrorNotFixed))
        notFixed.insert(line.substr(0, line.size() - kErrorNotFixed.size()));
    }
    for (const std::string& line : again[kind]) {
      if (!LeftByRepair(kind, line, notFixed, pageKeyLength < 5))
        return std::string(kFileKinds[kind]) + " repair left: " + line;
    }
  }
  return {};
}

}  // namespace vortaq
