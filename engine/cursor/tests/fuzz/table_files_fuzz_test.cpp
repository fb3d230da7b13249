// A short, deterministic run of the table-file fuzzer's entry point: its
// seed corpus (sound tables) and inputs mutated from the seeds by a fixed
// pseudo-random sequence, with no single allocation allowed to run away.
// Set FUZZ_WRITE_SEEDS to write the seed corpus afresh from the tables
// made here; TABLE_FUZZ_MUTANTS, TABLE_FUZZ_SEED and TABLE_FUZZ_LAST run
// it longer, from another start, keeping the input a crash stopped at.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "core/tables/data_header.h"
#include "core/tables/index_file.h"
#include "core/tables/index_page.h"
#include "maintenance/maintenance_support.h"
#include "support/record_writes.h"
#include "table_fuzz.h"
#include "testing/fuzz_replay.h"
#include "testing/largest_allocation.h"

namespace vortaq::testing {
namespace {
namespace table_files_fuzz_test {

// Values that make counts, links and sizes interesting.
constexpr std::int32_t kStamps[] = {0, 1, -1, 2, 7, 255, 4096, 65535, 0x7FFFFFFF, -2147483647 - 1};

// One to four edits, most of them in the first bytes of one of the three
// files, where the headers, definitions and first records lie.
Bytes Mutate(Bytes Input, TSequence& Random) {
  if (Input.size() < 8) return Input;
  std::uint32_t dataLength = 0;
  std::uint32_t indexLength = 0;
  std::memcpy(&dataLength, Input.data(), 4);
  std::memcpy(&indexLength, Input.data() + 4, 4);
  const std::size_t starts[] = {8, 8 + std::size_t{dataLength},
                                8 + std::size_t{dataLength} + indexLength};
  const std::size_t edits = 1 + Random.Below(4);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t base = std::min(starts[Random.Below(3)], Input.size() - 1);
    const std::size_t span = Random.Below(4) == 0 ? Input.size() - base : 1200;
    const std::size_t at = std::min(base + Random.Below(span), Input.size() - 1);
    switch (Random.Below(4)) {
      case 0:
        Input[at] = static_cast<std::uint8_t>(Random.Next());
        break;
      case 1:
        if (at + 4 <= Input.size()) {
          const std::int32_t value = kStamps[Random.Below(std::size(kStamps))];
          std::memcpy(Input.data() + at, &value, 4);
        }
        break;
      case 2: {
        const std::size_t n = std::min(Input.size() - at, 1 + Random.Below(600));
        std::fill(Input.begin() + static_cast<std::ptrdiff_t>(at),
                  Input.begin() + static_cast<std::ptrdiff_t>(at + n), std::uint8_t{0});
        break;
      }
      default:
        Input.resize(at + 1);
        break;
    }
  }
  return Input;
}

class TableFilesFuzzTest : public MaintenanceFixture {
 protected:
  testing::Bytes Framed(const std::string& Table) {
    return FrameTableFiles(ReadSystemFile(File(Table, ".dat")), ReadSystemFile(File(Table, ".idx")),
                           ReadSystemFile(File(Table, ".blb")));
  }
};

TEST_F(TableFilesFuzzTest, SeedsAndMutantsNeverBreakTheProperties) {
  MakeCustomers("comblob", 4, true, 700);
  MakeCustomers("semblob", 5, false);
  std::vector<testing::Bytes> seeds = {Framed("comblob"), Framed("semblob")};
  if (const char* out = std::getenv("FUZZ_WRITE_SEEDS")) {
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream file(std::filesystem::path(out) / ("seed" + std::to_string(i)),
                         std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(seeds[i].data()),
                 static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  // Tables of the old formats, which the entry upgrades first.
  for (const char* old : {"antigo2", "antigo4", "antigo5", "antigo4x"}) {
    const std::string base = std::string(TEST_DATA_DIR) + "/old_tables/" + old;
    seeds.push_back(FrameTableFiles(ReadSystemFile(base + ".dat"), ReadSystemFile(base + ".idx"),
                                    ReadSystemFile(base + ".blb")));
  }
  if (const char* out = std::getenv("FUZZ_WRITE_SEEDS")) {
    for (std::size_t i = 2; i < seeds.size(); ++i) {
      std::ofstream file(std::filesystem::path(out) / ("old" + std::to_string(i)),
                         std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(seeds[i].data()),
                 static_cast<std::streamsize>(seeds[i].size()));
    }
  }
  cursors.clear();
  for (const testing::Bytes& seed : ReadCorpus("table_files")) seeds.push_back(seed);
  // Empty and tiny inputs too.
  seeds.push_back({});
  seeds.push_back({1, 2, 3});

  LargestAllocationWatch watch;
  // A longer or other run: TABLE_FUZZ_MUTANTS and TABLE_FUZZ_SEED.
  const char* mutants = std::getenv("TABLE_FUZZ_MUTANTS");
  const char* start = std::getenv("TABLE_FUZZ_SEED");
  // TABLE_FUZZ_LAST names a file that holds each input before it is fed,
  // so that the one a crash stopped at is kept.
  const char* last = std::getenv("TABLE_FUZZ_LAST");
  const auto feed = [&](const testing::Bytes& Input) {
    if (last != nullptr) {
      std::ofstream file(last, std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(Input.data()),
                 static_cast<std::streamsize>(Input.size()));
    }
    Feed(FuzzTableFiles, Input);
  };
  for (const testing::Bytes& seed : seeds) feed(seed);
  TSequence random(start != nullptr ? std::strtoull(start, nullptr, 10) : 0x7AB1E5);
  const std::size_t count = mutants != nullptr ? std::strtoul(mutants, nullptr, 10) : 600;
  for (std::size_t i = 0; i < count && !HasFailure(); ++i) {
    feed(Mutate(seeds[random.Below(seeds.size())], random));
  }
  if (LargestAllocationWatch::Available()) {
    EXPECT_LT(watch.Largest(), std::size_t{64} << 20) << "an allocation ran away";
  }
}

// --- Damaged links -------------------------------------------------------------------

// Tables whose stored links were damaged byte by byte where the engine
// follows them: the root page numbers of the index header, the child and
// sibling links of the index pages, the BLOB block chains and the free
// chains of records and index pages. Opening, reading, searching and
// writing such a table ends in the engine's error for the damaged file, or
// succeeds, and never crashes, recurses or walks without end: each case
// runs in a child process under an alarm. DAMAGE_CASE runs one case alone.
class DamagedLinksTest : public MaintenanceFixture {
 protected:
  static constexpr const char* kSound = "ligado";
  static constexpr std::int32_t kPageSize = 1024;
  static constexpr int kRecords = 150;
  static constexpr int kKept = 30;
  static constexpr std::uint16_t kNome = 2;
  static constexpr std::uint16_t kObs = 4;

  // The customer table written through the cursor, in small index pages
  // (trees of two levels, several leaves), each record with a memo of two
  // blocks; then all but the first kKept deleted, which leaves free record
  // slots (with their chains) and free index pages.
  void SetUp() override {
    MaintenanceFixture::SetUp();
    TCreateTableParams params;
    params.IndexPageSize = kPageSize;
    CreateCustomers(kSound, true, false, params);
    TDataCursor& c = Cursor(kSound);
    c.OpenCursor();
    for (int i = 1; i <= kRecords; ++i) {
      TRecordBytes record = NewRecord(c);
      PutText(c, record, kNome, Name(i));
      PutBlobText(c, record, kObs, std::string(700, static_cast<char>('a' + i % 26)));
      c.AppendRecord(record.data());
      c.FreeAllBlobs(true, false);
    }
    c.SetIndexPos(kPhysicalOrderIndexPos);
    std::vector<std::uint8_t> record(c.RecordSize());
    for (int n = kKept + 1; n <= kRecords; ++n) {
      ASSERT_TRUE(c.SetToRecordNumber(kKept + 1));
      ASSERT_EQ(c.GetCurrentRecord(record.data(), false), 0);
      ASSERT_EQ(GetInteger(c, record, 1), n);
      c.DeleteRecord(record.data());
    }
    c.CloseCursor(false);
    cursors.clear();
    ASSERT_GT(ReadInt32(kSound, ".idx", offsetof(TIndexHeader, NextFreePage)), 0);
  }

  // A copy of the sound table under Name.
  void Copy(const std::string& Name) {
    for (const char* extension : {".dat", ".idx", ".blb"}) {
      WriteSystemFile(File(Name, extension), Bytes(kSound, extension));
    }
  }

  // Index pages as stored: header, then (uncompressed) entries of the key,
  // the page or record number and, on branch pages, the count below.
  static std::size_t PageOffset(std::int32_t Page) {
    return static_cast<std::size_t>(kIndexFileHeaderSize) +
           static_cast<std::size_t>(Page - 1) * kPageSize;
  }
  std::uint8_t PageType(const std::string& Table, std::int32_t Page) {
    return static_cast<std::uint8_t>(Bytes(Table, ".idx").at(PageOffset(Page)));
  }
  std::int32_t Root(const std::string& Table, int Index) {
    return ReadInt32(Table, ".idx", offsetof(TIndexHeader, RootPages) + 4 * Index);
  }
  std::size_t ChildOffset(std::int32_t Page, int Entry, std::int32_t KeySize) {
    return PageOffset(Page) + kPageHeaderSize +
           static_cast<std::size_t>(Entry - 1) * (KeySize + 8) + static_cast<std::size_t>(KeySize);
  }
  std::int32_t KeySize(const std::string& Table, int Index) {
    TDataCursor& c = Cursor(Table);
    c.OpenCursor();
    c.SelectIndex(static_cast<std::uint8_t>(Index));
    const std::int32_t size = c.KeySize();
    c.CloseCursor(false);
    cursors.clear();
    return size;
  }

  // Everything a reader and a writer do with the table, in a session of
  // its own, each step on its own: an engine error ends only that step.
  // Returns what broke the property (an error that is not one of the
  // damaged-file errors), or the empty text; the codes raised are added to
  // Codes.
  std::string Exercise(const std::string& Table, std::vector<std::uint16_t>& Codes) {
    TDataSession* s = engine->StartDataSession();
    s->SetLockRetries(0);
    s->SetLockWait(1);
    TDataDirectory* d = s->OpenDataDirectory("Dano", folder.Engine(), false, false, false);
    std::string broken;
    Exercise(*d, Table, Codes, broken);
    engine->CloseDataSession(s);
    return broken;
  }
  void Exercise(TDataDirectory& Directory, const std::string& Table,
                std::vector<std::uint16_t>& Codes, std::string& Broken) {
    TDataCursor c(Directory);
    c.SetTableName(Table);
    const auto step = [&](const char* What, const std::function<void()>& Operation) {
      try {
        Operation();
      } catch (const EVORTAQEngineError& e) {
        Codes.push_back(e.ErrorCode());
        const std::uint16_t code = e.ErrorCode();
        if (code != VORTAQ_INDEXCORRUPT && code != VORTAQ_FILECORRUPT &&
            code != VORTAQ_MEMOCORRUPT && code != VORTAQ_HEADERCORRUPT && Broken.empty()) {
          Broken = std::string(What) + ": " + e.what();
        }
      } catch (const std::exception& e) {
        if (Broken.empty()) Broken = std::string(What) + " raised " + e.what();
      }
    };
    bool open = false;
    step("open", [&] {
      c.OpenCursor();
      open = true;
    });
    if (open) {
      std::vector<std::uint8_t> buffer(c.RecordSize());
      for (std::uint8_t position : {std::uint8_t{1}, std::uint8_t{0}, kPhysicalOrderIndexPos}) {
        step("select", [&] { c.SetIndexPos(position); });
        step("forward", [&] {
          c.SetToBegin();
          // As a reader does: to the end, however far that is.
          while (c.GetNextRecord(buffer.data()) == 0) {
          }
        });
        step("backward", [&] {
          c.SetToEnd();
          while (c.GetPriorRecord(buffer.data()) == 0) {
          }
        });
        step("record number", [&] {
          c.SetToRecordNumber(7);
          c.MoveBy(5);
          c.MoveBy(-3);
        });
        // Every key, so every page of the trees is descended to.
        for (int n = 1; n <= kKept && position != kPhysicalOrderIndexPos; ++n) {
          step("search", [&] {
            const std::vector<std::uint8_t> record = Read(c, n);
            std::array<std::uint8_t, kKeyBufferSize> key{};
            c.GetKeyValues(record.data(), key.data());
            c.SearchKey(key.data(), true, true);
            c.KeyExists(key.data());
            c.ExactSearchKey(key.data());
          });
        }
      }
      step("text parameters", [&] { c.GetTextIndexParams(); });
      step("blobs", [&] {
        for (int n : {1, 2, 15, 30}) {
          TRecordBytes record = Read(c, n);
          std::int32_t size = 0;
          c.OpenBlob(kObs, record.data(), TDataCursor::kBlobRead, false, false, size);
          c.FreeBlob(kObs, record.data(), false, false);
        }
      });
      // Enough new names to split a leaf, the first ones with memos longer
      // than the chains their slots held.
      step("append", [&] {
        for (int i = 0; i < kKept; ++i) {
          TRecordBytes record = NewRecord(c);
          PutText(c, record, kNome, "NOVO " + std::to_string(i));
          if (i < 3) PutBlobText(c, record, kObs, std::string(1500, 'z'));
          c.AppendRecord(record.data());
          c.FreeAllBlobs(true, false);
        }
      });
      // The first record gets another name and a longer memo, which
      // follows its chain past the blocks it used.
      step("modify", [&] {
        c.SetIndexPos(kPhysicalOrderIndexPos);
        c.SetToBegin();
        if (c.GetNextRecord(buffer.data()) != 0) return;
        PutText(c, buffer, kNome, "MUDADO");
        PutBlobText(c, buffer, kObs, std::string(1500, 'y'));
        c.ModifyRecord(buffer.data());
        c.FreeAllBlobs(true, false);
      });
      step("delete", [&] {
        c.SetIndexPos(0);
        c.SetToRecordNumber(20);
        if (c.GetCurrentRecord(buffer.data(), false) == 0) c.DeleteRecord(buffer.data());
      });
      step("close", [&] { c.CloseCursor(false); });
    }
  }

  // Runs Exercise on Table in a child process that must end within the
  // alarm, raising Expected somewhere (unless 0), or nothing at all when
  // Sound; the child's account comes back through a pipe.
  void ExerciseInChild(const std::string& Table, std::uint16_t Expected, bool Sound = false) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(channel[0]);
      alarm(30);
      std::string report;
      std::vector<std::uint16_t> codes;
      try {
        report = Exercise(Table, codes);
      } catch (const std::exception& e) {
        report = std::string("escaped: ") + e.what();
      }
      if (report.empty() && Expected != 0 &&
          std::find(codes.begin(), codes.end(), Expected) == codes.end()) {
        report = "no error " + std::to_string(Expected) + " among:";
        for (std::uint16_t code : codes) report += " " + std::to_string(code);
      }
      if (report.empty() && Sound && !codes.empty()) {
        report = "a sound table raised " + std::to_string(codes.front());
      }
      if (!report.empty() && write(channel[1], report.data(), report.size()) < 0) _exit(2);
      _exit(report.empty() ? 0 : 1);
    }
    close(channel[1]);
    std::string report;
    char chunk[512];
    for (ssize_t got; (got = read(channel[0], chunk, sizeof chunk)) > 0;) report.append(chunk, got);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << Table << ": the child ended by signal " << WTERMSIG(status)
                    << (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
      return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Table << ": " << report;
  }
};

struct TDamageCase {
  std::string Name;
  // The damage, done to the table's copy of that name.
  std::function<void(const std::string&)> Damage;
  // The error the damage must raise somewhere; 0: none needed (the
  // damage may go unnoticed).
  std::uint16_t Expected;
};

TEST_F(DamagedLinksTest, EveryDamagedLinkEndsInTheEnginesError) {
  const std::int32_t pages = ReadInt32(kSound, ".idx", offsetof(TIndexHeader, NextEndingPage)) - 1;
  const std::int32_t primaryRoot = Root(kSound, 0);
  const std::int32_t nameRoot = Root(kSound, 1);
  ASSERT_EQ(PageType(kSound, nameRoot), kRootPage);
  const std::int32_t nameKey = KeySize(kSound, 1);
  const std::size_t rootSlot = offsetof(TIndexHeader, RootPages);

  std::vector<TDamageCase> cases;
  // Every bit of the primary index's root page number.
  for (int bit = 0; bit < 32; ++bit) {
    cases.push_back({"root_bit" + std::to_string(bit),
                     [=, this](const std::string& t) {
                       PatchInt32(t, ".idx", rootSlot,
                                  static_cast<std::int32_t>(
                                      static_cast<std::uint32_t>(primaryRoot) ^ (1u << bit)));
                     },
                     0});
  }
  // The primary root naming the other index's root, a leaf, and a page
  // beyond the file.
  cases.push_back({"root_other_index",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", rootSlot, nameRoot); },
                   VORTAQ_INDEXCORRUPT});
  cases.push_back({"root_beyond",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", rootSlot, pages + 1); },
                   VORTAQ_HEADERCORRUPT});
  // A child link of the name index's root to itself, to a page beyond the
  // file, and to the primary index's root.
  const std::size_t firstChild = ChildOffset(nameRoot, 1, nameKey);
  const std::size_t secondChild = ChildOffset(nameRoot, 2, nameKey);
  const std::int32_t leaf = ReadInt32(kSound, ".idx", secondChild);
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::int32_t>>{{"child_self", nameRoot},
                                                         {"child_beyond", pages + 7},
                                                         {"child_zero", 0},
                                                         {"child_other_index", primaryRoot}}) {
    for (const auto& [which, offset] : std::vector<std::pair<std::string, std::size_t>>{
             {"_first", firstChild}, {"_second", secondChild}}) {
      cases.push_back({name + which,
                       [=, this](const std::string& t) { PatchInt32(t, ".idx", offset, value); },
                       VORTAQ_INDEXCORRUPT});
    }
  }
  // Leaf siblings: the second leaf's right link to itself, to the first
  // leaf (a circle), beyond the file; its left link to itself.
  const std::int32_t firstLeaf = ReadInt32(kSound, ".idx", firstChild);
  const std::size_t right = PageOffset(leaf) + 7;
  const std::size_t left = PageOffset(leaf) + 3;
  cases.push_back({"right_self",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", right, leaf); },
                   VORTAQ_INDEXCORRUPT});
  cases.push_back({"right_circle",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", right, firstLeaf); },
                   VORTAQ_INDEXCORRUPT});
  cases.push_back({"right_beyond",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", right, pages + 3); },
                   VORTAQ_INDEXCORRUPT});
  cases.push_back({"left_self",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", left, leaf); },
                   VORTAQ_INDEXCORRUPT});
  cases.push_back({"right_root",
                   [=, this](const std::string& t) { PatchInt32(t, ".idx", right, nameRoot); },
                   VORTAQ_INDEXCORRUPT});
  // The free page chain: its head's link to itself, and the head a page
  // in use.
  const std::int32_t freePage = ReadInt32(kSound, ".idx", offsetof(TIndexHeader, NextFreePage));
  cases.push_back({"free_page_self",
                   [=, this](const std::string& t) {
                     PatchInt32(t, ".idx", PageOffset(freePage) + 7, freePage);
                   },
                   VORTAQ_INDEXCORRUPT});
  cases.push_back({"free_page_in_use",
                   [=, this](const std::string& t) {
                     PatchInt32(t, ".idx", offsetof(TIndexHeader, NextFreePage), leaf);
                   },
                   VORTAQ_INDEXCORRUPT});
  // The free record chain: its head's link to itself, and to a record in use.
  const std::int32_t freeRecord = ReadInt32(kSound, ".dat", offsetof(TDataHeader, NextFreeRecord));
  const std::size_t freeLink = RecordOffset(kSound, freeRecord, true) + kRecordLinkOffset;
  cases.push_back({"free_record_self",
                   [=, this](const std::string& t) { PatchInt32(t, ".dat", freeLink, freeRecord); },
                   VORTAQ_FILECORRUPT});
  cases.push_back({"free_record_in_use",
                   [=, this](const std::string& t) { PatchInt32(t, ".dat", freeLink, 3); },
                   VORTAQ_FILECORRUPT});
  // BLOB chains: record 1's first block's successor to itself, back to the
  // first block, beyond the file.
  const std::int32_t first =
      ReadInt32(kSound, ".dat", RecordOffset(kSound, 1, true) + kObsSlot + 1);
  const std::size_t next = BlockOffset(kSound, first) + 4;
  const std::int32_t second = ReadInt32(kSound, ".blb", next);
  const std::int32_t blocks = ReadInt32(kSound, ".blb", 29) - 1;
  for (const auto& [name, offset, value] :
       std::vector<std::tuple<std::string, std::size_t, std::int32_t>>{
           {"blob_next_self", next, first},
           {"blob_next_beyond", next, blocks + 5},
           {"blob_second_back", BlockOffset(kSound, second) + 4, first},
           {"blob_second_prev", BlockOffset(kSound, second), second}}) {
    cases.push_back({name,
                     [=, this](const std::string& t) { PatchInt32(t, ".blb", offset, value); },
                     VORTAQ_MEMOCORRUPT});
  }
  // The free block chain headed by a block in use that names itself.
  cases.push_back({"blob_free_self",
                   [=, this](const std::string& t) {
                     PatchInt32(t, ".blb", offsetof(TBlobHeader, NextFreeBlock), second);
                     PatchInt32(t, ".blb", BlockOffset(t, second) + 4, second);
                   },
                   VORTAQ_MEMOCORRUPT});
  // The full-text parameters' chain starting at a page of a tree.
  cases.push_back({"text_params_tree_page",
                   [=, this](const std::string& t) {
                     PatchInt32(t, ".idx",
                                offsetof(TIndexHeader, DataRootPages) + 4 * kTextIndexSlot,
                                nameRoot);
                   },
                   VORTAQ_INDEXCORRUPT});

  // The exercise itself raises nothing on the sound table.
  Copy("sound");
  ExerciseInChild("sound", 0, true);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string table = "d" + std::to_string(i);
    if (const char* only = std::getenv("DAMAGE_CASE"); only != nullptr && cases[i].Name != only) {
      continue;
    }
    SCOPED_TRACE(cases[i].Name);
    Copy(table);
    cases[i].Damage(table);
    ExerciseInChild(table, cases[i].Expected);
  }
}

}  // namespace table_files_fuzz_test
}  // namespace
}  // namespace vortaq::testing
