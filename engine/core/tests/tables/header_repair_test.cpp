// The report of a header verification or repair: the lines of the log
// itself, and the whole transcripts of the damaged tables under
// data/header_fixtures, which make_header_fixtures.py builds from the
// documented layouts (not with the engine) together with what the engine
// must report, mend and write.
#include "core/tables/header_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "core/engine/data_engine.h"
#include "core/tables/blob_file.h"
#include "core/tables/data_file.h"
#include "core/tables/index_file.h"
#include "support/table_fakes.h"
#include "support/test_data.h"
#include "testing/temp_folder.h"

namespace vortaq {
namespace {
namespace header_repair_test {

using testing::TempFolder;
using testing::TFakeCursor;
using testing::TFakeTable;

// A log made with true only verifies: the ending given with the second finding is dropped and both
// lines stand without a suffix. Sound() holds until the first finding.
TEST(HeaderRepairLog, AVerificationWritesTheFindingAsItStands) {
  TFakeCursor cursor(nullptr);
  THeaderRepairLog log(&cursor, true);
  EXPECT_TRUE(log.Sound());
  log.Finding("Invalid next free record pointer");
  log.Finding("Invalid field data type (Unknown) for field Tipo in table header", kErrorNotFixed);
  EXPECT_FALSE(log.Sound());
  EXPECT_EQ(cursor.logLines,
            (std::vector<std::string>{
                "Invalid next free record pointer",
                "Invalid field data type (Unknown) for field Tipo in table header"}));
}

// Made with false, the log appends the ending to the finding. Sound() turns false even when the
// ending says the error was fixed, so it tells whether anything was found, not whether anything is
// left to mend.
TEST(HeaderRepairLog, ARepairAppendsHowTheFindingEnded) {
  struct Case {
    std::string_view ending;
    const char* line;
  };
  const Case cases[] = {
      {kErrorFixed, "Finding, error fixed"},
      {kErrorNotFixed, "Finding, error cannot be fixed"},
      {kErrorFieldRemoved, "Finding, error fixed and field removed from index"},
      {kErrorIndexRemoved, "Finding, error fixed and index removed"},
  };
  for (const Case& c : cases) {
    TFakeCursor cursor(nullptr);
    THeaderRepairLog log(&cursor, false);
    log.Finding("Finding", c.ending);
    EXPECT_EQ(cursor.logLines, std::vector<std::string>{c.line});
    EXPECT_FALSE(log.Sound());
  }
}

TEST(HeaderRepairLog, LinesAreCutTo255CharactersAndNamesTo60) {
  TFakeCursor cursor(nullptr);
  THeaderRepairLog log(&cursor, false);
  // The ending starts with ", err", so the 250 characters of the finding and the first 5 of the
  // ending fill the 255 that a line may have.
  log.Finding(std::string(250, 'x'));
  ASSERT_EQ(cursor.logLines.size(), 1u);
  EXPECT_EQ(cursor.logLines[0], std::string(250, 'x') + ", err");
  EXPECT_EQ(ReportName(std::string(70, 'n')), std::string(60, 'n'));
  EXPECT_EQ(ReportName("Nome"), "Nome");
}

TEST(HeaderRepairLog, WithoutACursorFindingsStillCount) {
  THeaderRepairLog log(nullptr, false);
  log.Finding("Physical record count not correct");
  EXPECT_FALSE(log.Sound());
}

// The header is taken off first and the rest is divided by the block size: 512 + 250 bytes leave
// 250 / 100, two blocks and 50 bytes over. A file shorter than its header gives 0 and 0, not a
// negative count. The last case needs 64-bit sizes, since 2^40 does not fit in 32 bits.
TEST(HeaderRepairLog, WholeBlocksOfAFile) {
  struct Case {
    std::int64_t size, header, block, blocks, remainder;
  };
  const Case cases[] = {
      {512, 512, 100, 0, 0},         // header only
      {400, 512, 100, 0, 0},         // ends inside its header
      {512 + 250, 512, 100, 2, 50},  // two blocks and a half
      {512 + 300, 512, 100, 3, 0},   // three whole blocks
      {std::int64_t{1} << 40, 0, 19, (std::int64_t{1} << 40) / 19, (std::int64_t{1} << 40) % 19},
  };
  for (const Case& c : cases) {
    const TBlockSpan span = WholeBlocks(c.size, c.header, c.block);
    EXPECT_EQ(span.Blocks, c.blocks) << c.size;
    EXPECT_EQ(span.Remainder, c.remainder) << c.size;
  }
}

// --- The damaged tables ----------------------------------------------------

const std::filesystem::path kFixtures = std::filesystem::path(TEST_DATA_DIR) / "header_fixtures";
// Indexed by the position of a file in TTableFiles::Files(), so the two must keep the same order.
const char* const kFileKinds[] = {"data", "index", "blob"};

// expected.txt, by section: [check], [verify], [repair], [repaired],
// [check after repair]; every line kept as written, blanks included.
std::map<std::string, std::vector<std::string>> ReadExpected(const std::filesystem::path& Path) {
  std::map<std::string, std::vector<std::string>> sections;
  std::ifstream in(Path, std::ios::binary);
  std::string line, section;
  while (std::getline(in, line)) {
    // A report line that began with '#' could not be expected here, because it would be skipped as
    // a remark.
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line[0] == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      // The bare lookup creates the section, so a heading with nothing below it stands for an
      // empty list of lines.
      sections[section];
      continue;
    }
    // Blank lines count, so one left between two sections becomes an expected line of the section
    // above it.
    sections[section].push_back(line);
  }
  return sections;
}

// The data, index and BLOB file of the table "clientes" in a folder, as the
// shared table opens them.
class TTableFiles {
 public:
  TTableFiles(TDataEngine& Engine, TFakeTable& Table, const TempFolder& Folder, bool HasBlob)
      : data_(Table, &Engine), index_(Table, data_, &Engine) {
    data_.SetFileName(Folder.Engine("clientes.dat"));
    index_.SetFileName(Folder.Engine("clientes.idx"));
    if (HasBlob) {
      blob_ = std::make_unique<TBlobFile>(Table, data_, &Engine);
      blob_->SetFileName(Folder.Engine("clientes.blb"));
    }
    // Damaged fixtures have to get through these calls, since their headers are judged later by
    // CheckHeader. An exception from an open would leave the constructor and fail the test before
    // any result is collected.
    data_.OpenFile();
    index_.OpenFile();
    if (blob_) blob_->OpenFile();
  }

  // The files in the order the table checks them.
  std::vector<TBufferedFile*> Files() {
    // The files stay owned by this object, so the pointers are good only while it lives. Without a
    // BLOB file the list has two entries.
    std::vector<TBufferedFile*> files{&data_, &index_};
    if (blob_) files.push_back(blob_.get());
    return files;
  }

  // What the table writes after a repair.
  void WriteRepairs() {
    // Needed between the repairing transcript and the inspection, which reads the files from disk
    // and not from these objects.
    data_.WriteHeader(true);
    data_.WriteFieldDefinitions();
    index_.WriteHeader(true);
    index_.WriteIndexDefinitions(true);
    if (blob_) blob_->WriteHeader(true);
  }

 private:
  // The index and BLOB files are constructed from data_, so it must be declared first. Members are
  // destroyed in reverse order, which keeps it alive until both are gone.
  TDataFile data_;
  TIndexFile index_;
  std::unique_ptr<TBlobFile> blob_;
};

// Gives one line per file, "data ok" when the check passes or the kind and the error code when it
// throws. The try block is inside the loop, so a corrupt data file does not keep the index and
// BLOB files from being checked. Exceptions of other types pass through and fail the test.
std::vector<std::string> CheckResults(TTableFiles& Files) {
  std::vector<std::string> results;
  std::size_t kind = 0;
  for (TBufferedFile* file : Files.Files()) {
    std::string result = "ok";
    try {
      file->CheckHeader();
    } catch (const EVORTAQEngineError& e) {
      result = std::to_string(e.ErrorCode());
      EXPECT_EQ(e.TableName(), "Clientes");
      EXPECT_EQ(e.DatabaseName(), "Loja");
    }
    results.push_back(std::string(kFileKinds[kind++]) + " " + result);
  }
  return results;
}

// The lines of each file's report after a "== <file>" line; each file's
// result must be true exactly when it reported nothing.
std::vector<std::string> Transcript(TTableFiles& Files, bool VerifyOnly) {
  std::vector<std::string> transcript;
  std::size_t kind = 0;
  for (TBufferedFile* file : Files.Files()) {
    // Each file gets its own cursor, so the test for an empty log below concerns that file alone.
    TFakeCursor cursor(nullptr);
    const bool sound = file->RepairHeader(&cursor, VerifyOnly);
    EXPECT_EQ(sound, cursor.logLines.empty()) << kFileKinds[kind];
    transcript.push_back(std::string("== ") + kFileKinds[kind++]);
    transcript.insert(transcript.end(), cursor.logLines.begin(), cursor.logLines.end());
  }
  return transcript;
}

// What the fixture script reads back from the files in Folder.
std::vector<std::string> Inspect(const TempFolder& Folder) {
  // The script prints in cp1252 and its lines are compared byte for byte with expected.txt, so
  // accented names there must be stored in the same encoding.
  const std::string command = "PYTHONIOENCODING=cp1252 python3 " +
                              testing::DataPath("make_header_fixtures.py") + " inspect '" +
                              Folder.System() + "'";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // A nonzero status means that the script failed or was killed; what it had printed is shown with
  // the failure.
  EXPECT_EQ(pclose(pipe), 0) << text;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Each folder becomes a test case, so a new fixture needs no change here. Directory iteration has
// no fixed order, and the sort keeps the order of the cases stable.
std::vector<std::string> FixtureCases() {
  std::vector<std::string> cases;
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures))
    if (entry.is_directory()) cases.push_back(entry.path().filename().string());
  std::sort(cases.begin(), cases.end());
  return cases;
}

class HeaderFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    engine_.Initialize("vortaq.lck");
    const std::filesystem::path from = kFixtures / GetParam();
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
      // expected.txt stays behind; the table files are copied because the repair writes to them
      // and the fixtures must remain damaged.
      if (entry.path().extension() == ".txt") continue;
      std::filesystem::copy_file(entry.path(), folder_.System(entry.path().filename().string()));
    }
    hasBlob_ = std::filesystem::exists(from / "clientes.blb");
    expected_ = ReadExpected(from / "expected.txt");
  }

  TempFolder folder_;
  // Declared before table_, which is initialized with it, and after folder_, so the folder
  // outlives the engine.
  TDataEngine engine_;
  TFakeTable table_{engine_};
  bool hasBlob_ = false;
  std::map<std::string, std::vector<std::string>> expected_;
};

TEST_P(HeaderFixture, ChecksVerifiesAndRepairsAsExpected) {
  {
    // The steps share the open files and their order matters: the verification must leave the
    // damage as it was, or the repair after it would report fewer lines. The block ends before the
    // files are opened again, so the second check sees only what reached the disk.
    TTableFiles files(engine_, table_, folder_, hasBlob_);
    EXPECT_EQ(CheckResults(files), expected_["check"]);
    EXPECT_EQ(Transcript(files, true), expected_["verify"]);
    EXPECT_EQ(Transcript(files, false), expected_["repair"]);
    files.WriteRepairs();
  }
  // Probes for python3; on a machine without it only the inspection is skipped.
  if (std::system("python3 -c pass > /dev/null 2>&1") == 0) {
    const std::vector<std::string> stored = Inspect(folder_);
    // Each expected line must occur somewhere in the output. Further lines and their order are not
    // checked.
    for (const std::string& line : expected_["repaired"]) {
      EXPECT_NE(std::find(stored.begin(), stored.end(), line), stored.end())
          << "the repaired files do not hold: " << line;
    }
  }
  TTableFiles reopened(engine_, table_, folder_, hasBlob_);
  EXPECT_EQ(CheckResults(reopened), expected_["check after repair"]);
}

INSTANTIATE_TEST_SUITE_P(Tables, HeaderFixture, ::testing::ValuesIn(FixtureCases()),
                         [](const ::testing::TestParamInfo<std::string>& Case) {
                           // The folder name is used unchanged, and GoogleTest accepts only
                           // letters, digits and underscores in it.
                           return Case.param;
                         });

}  // namespace header_repair_test
}  // namespace
}  // namespace vortaq
