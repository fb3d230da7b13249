// The memory of freed cursors a thread keeps for its next ones: a cursor
// made in a kept block starts as a new one whatever the last one there
// did, the kept blocks are few, they go with their thread, and a kept block
// is out of reach of a pointer to the freed cursor. Each runs with the
// keeping on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/engine_error.h"
#include "base/fast_paths.h"
#include "core/tables/data_table.h"
#include "support/indexed_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vortaq {
namespace {
namespace cursor_memory_test {

class CursorMemory : public testing::IndexedCursorFixture,
                     public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    IndexedCursorFixture::SetUp();
    SetFastPath(TFastPath::CursorMemoryKept, GetParam());
  }
  void TearDown() override {
    SetFastPath(TFastPath::CursorMemoryKept, true);
    IndexedCursorFixture::TearDown();
  }

  // The names of the customers in the cursor's order and filters.
  std::vector<std::string> Names(TDataCursor& c) {
    std::vector<std::uint8_t> buffer(c.RecordSize());
    std::vector<std::string> names;
    c.SetToBegin();
    while (c.GetNextRecord(buffer.data()) == 0 && names.size() < 100) {
      names.push_back(Text(c, buffer, 2));
    }
    return names;
  }

  // The customer table with three customers, out of name order.
  void ThreeCustomers() {
    CreateCustomers("clientes");
    TDataCursor& maker = Cursor("clientes");
    maker.SetExclusive(true);
    maker.OpenCursor();
    for (const char* name : {"CARLA", "ANA", "BRUNO"}) {
      AppendIndexed(maker, [&](std::uint8_t* r) { maker.PutField(2, r, name); });
    }
    maker.CloseCursor(false);
  }
};

TEST_P(CursorMemory, ACursorInAKeptBlockStartsAsANewOne) {
  ThreeCustomers();
  // A cursor that leaves an index, a filter and a position behind, freed
  // while open.
  auto* used = new TDataCursor(*directory);
  used->SetTableName("clientes");
  used->OpenCursor();
  used->SetIndexName("PorNome");
  TFilter* filter = nullptr;
  used->AddFilter(0, "Nome <> 'ANA'", nullptr, nullptr, {}, filter);
  used->ActivateFilter(filter);
  ASSERT_EQ(Names(*used), (std::vector<std::string>{"BRUNO", "CARLA"}));
  const void* block = used;
  const std::size_t keptBefore = TDataCursor::KeptCursorMemoryBlocks();
  delete used;
  EXPECT_EQ(TDataCursor::KeptCursorMemoryBlocks(), keptBefore + (GetParam() ? 1 : 0));

  auto fresh = std::make_unique<TDataCursor>(*directory);
  if (GetParam()) {
    EXPECT_EQ(static_cast<const void*>(fresh.get()), block);
  }
  EXPECT_FALSE(fresh->IsOpen());
  EXPECT_EQ(fresh->TableName(), "");
  EXPECT_EQ(fresh->FilterCount(), 0u);
  fresh->SetTableName("clientes");
  fresh->OpenCursor();
  EXPECT_EQ(fresh->IndexName(), "");
  EXPECT_EQ(fresh->GetRecordCount(), 3);
  EXPECT_EQ(Names(*fresh), (std::vector<std::string>{"CARLA", "ANA", "BRUNO"}));
  fresh->SetIndexName("PorNome");
  EXPECT_EQ(Names(*fresh), (std::vector<std::string>{"ANA", "BRUNO", "CARLA"}));
}

TEST_P(CursorMemory, AThreadKeepsAFewBlocksAndFreesThemAtItsEnd) {
  ThreeCustomers();
  std::size_t keptInThread = 0;
  std::size_t mostKept = 0;
  const std::size_t keptHere = TDataCursor::KeptCursorMemoryBlocks();
  const std::size_t keptInProcess = TDataCursor::KeptCursorMemoryBlocksInProcess();
  // The directory is the test's; the thread uses it alone while the test
  // waits. What it keeps is freed when it ends.
  std::thread worker([&] {
    for (int round = 0; round < 3; ++round) {
      std::vector<std::unique_ptr<TDataCursor>> many;
      for (int i = 0; i < 12; ++i) {
        many.push_back(std::make_unique<TDataCursor>(*directory));
        many.back()->SetTableName("clientes");
        many.back()->OpenCursor();
        EXPECT_EQ(many.back()->GetRecordCount(), 3);
      }
      many.clear();
      mostKept = std::max(mostKept, TDataCursor::KeptCursorMemoryBlocks());
    }
    keptInThread = TDataCursor::KeptCursorMemoryBlocks();
  });
  worker.join();
  EXPECT_EQ(TDataCursor::KeptCursorMemoryBlocks(), keptHere);
  EXPECT_EQ(TDataCursor::KeptCursorMemoryBlocksInProcess(), keptInProcess);
  if (GetParam()) {
    EXPECT_GT(keptInThread, 0u);
  } else {
    EXPECT_EQ(keptInThread, 0u);
  }
  EXPECT_LE(mostKept, 8u);
}

// The definition list a closed cursor leaves to the thread's next one:
// a cursor opening a table of fewer fields, or more, after it holds its
// own table's definitions alone, byte for byte.
TEST_P(CursorMemory, ACursorOpenedAfterAnotherHoldsItsOwnTablesDefinitions) {
  CreateCustomers("fichas", true);
  ThreeCustomers();
  auto expectOwn = [](TDataCursor& c) {
    TDataTable& table = *c.DataTable();
    ASSERT_EQ(c.FieldCount(), table.FieldCount());
    for (std::uint16_t pos = 1; pos <= c.FieldCount(); ++pos) {
      const TFieldDefinition* mine = c.GetFieldDefinitionByPos(pos);
      const TFieldDefinition* its = table.GetFieldDefinitionByPos(static_cast<std::int16_t>(pos));
      ASSERT_NE(mine, nullptr);
      ASSERT_NE(its, nullptr);
      EXPECT_EQ(mine->FieldName.View(), its->FieldName.View()) << c.TableName() << " " << pos;
      EXPECT_EQ(mine->DataType, its->DataType) << c.TableName() << " " << pos;
      EXPECT_EQ(mine->Offset, its->Offset) << c.TableName() << " " << pos;
      EXPECT_EQ(mine->DataSize, its->DataSize) << c.TableName() << " " << pos;
    }
    EXPECT_THROW(c.GetFieldDefinitionByPos(static_cast<std::uint16_t>(c.FieldCount() + 1)),
                 EVORTAQEngineError);
  };
  for (const char* order : {"fichas,clientes,fichas", "clientes,fichas,clientes"}) {
    std::string names = order;
    std::size_t from = 0;
    while (from <= names.size()) {
      const std::size_t end = std::min(names.find(',', from), names.size());
      auto c = std::make_unique<TDataCursor>(*directory);
      c->SetTableName(names.substr(from, end - from));
      c->OpenCursor();
      expectOwn(*c);
      if (c->TableName() == "clientes") {
        EXPECT_EQ(Names(*c), (std::vector<std::string>{"CARLA", "ANA", "BRUNO"}));
      }
      c->CloseCursor(false);
      from = end + 1;
    }
  }
}

// A closed cursor's list room serves the next cursor of a shorter table
// and comes back whole: the longer table's next cursor finds it again.
TEST_P(CursorMemory, AListRoomServesAShorterTableAndComesBackWhole) {
  CreateCustomers("fichas", true);
  ThreeCustomers();
  std::vector<const void*> lists;
  std::vector<std::size_t> counts;
  // On a thread of its own, which starts keeping nothing; the directory is
  // the test's, used by the thread alone while the test waits.
  std::thread([&] {
    for (const char* name : {"fichas", "clientes", "fichas"}) {
      auto c = std::make_unique<TDataCursor>(*directory);
      c->SetTableName(name);
      c->OpenCursor();
      lists.push_back(c->GetFieldDefinitionByPos(1));
      counts.push_back(c->FieldCount());
      c->CloseCursor(false);
    }
  }).join();
  ASSERT_EQ(lists.size(), 3u);
  ASSERT_GT(counts[0], counts[1]);
  if (GetParam()) {
    EXPECT_EQ(lists[1], lists[0]);
    EXPECT_EQ(lists[2], lists[0]);
  }
}

#if defined(__SANITIZE_ADDRESS__)
TEST_P(CursorMemory, AKeptBlockIsOutOfReachOfTheFreedCursor) {
  auto* c = new TDataCursor(*directory);
  auto* bytes = reinterpret_cast<volatile char*>(c);
  delete c;
  EXPECT_TRUE(__asan_address_is_poisoned(const_cast<char*>(bytes)));
  EXPECT_TRUE(__asan_address_is_poisoned(const_cast<char*>(bytes) + sizeof(TDataCursor) - 1));
  auto again = std::make_unique<TDataCursor>(*directory);
  EXPECT_FALSE(__asan_address_is_poisoned(reinterpret_cast<char*>(again.get())));
}
#endif

INSTANTIATE_TEST_SUITE_P(KeptAndNot, CursorMemory, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? std::string("Kept") : std::string("NotKept");
                         });

}  // namespace cursor_memory_test
}  // namespace
}  // namespace vortaq
