// The server program's sessions read their tables through its one shared
// cache (on by default): what one session commits the others read at
// their next read, a running transaction's change is its own session's
// alone and its rollback drops it, and a change made by another process on
// the database's folder reaches the server's sessions too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "support/directory_tables.h"
#include "support/served_shop.h"

namespace vortaq {
namespace {
namespace server_shared_cache_test {

constexpr std::uint16_t kNome = 2;
constexpr int kRows = 3000;

class ServerSharedCache : public ServedShop {
 protected:
  ServerSharedCache() {
    TDataSession* local = engine_.StartDataSession();
    TDataDirectory* dir = local->OpenDataDirectory("Loja", folder_.Engine("loja") + "\\", false, false, false);
    testing::MakeCustomers(*dir, "Itens", kRows);
    local->CloseDataDirectory(dir, true);
    engine_.CloseDataSession(local);
  }
};

// A session of the server with a cursor on Itens.
struct TView {
  TView(std::unique_ptr<TDataSession> Session, const std::string& Where)
      : session(std::move(Session)),
        directory(session->OpenDataDirectory("Loja", Where, false, false, false)),
        cursor(std::make_unique<TDataCursor>(*directory)) {
    cursor->SetTableName("Itens");
    cursor->OpenCursor();
    record.resize(cursor->RecordSize());
  }
  ~TView() {
    cursor.reset();
    session->CloseDataDirectory(directory, false);
  }

  // The first record's name, after reading every record.
  std::string FirstName() {
    std::string first;
    int rows = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      if (rows++ == 0) first = Name();
    }
    EXPECT_EQ(rows, kRows);
    return first;
  }

  void RenameFirst(const std::string& Name) {
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    ASSERT_EQ(cursor->GetCurrentRecord(record.data(), true), 0);
    cursor->PutField(kNome, record.data(), Name.c_str());
    cursor->ModifyRecord(record.data());
  }

  std::string Name() {
    char text[64] = {};
    bool blank = true;
    cursor->GetField(kNome, record.data(), text, blank);
    return text;
  }

  std::unique_ptr<TDataSession> session;
  TDataDirectory* directory;
  std::unique_ptr<TDataCursor> cursor;
  std::vector<std::uint8_t> record;
};

TEST_F(ServerSharedCache, SessionsReadCommitsAtTheirNextReadAndNeverAnothersOpenChanges) {
  auto program = Start();
  TView a(Login("ann", "segredo"), "");
  TView b(Login("ann", "segredo"), "");
  ASSERT_EQ(a.FirstName(), "Cliente 1");
  ASSERT_EQ(b.FirstName(), "Cliente 1");

  a.RenameFirst("Mudado");
  EXPECT_EQ(b.FirstName(), "Mudado");

  a.directory->StartTransaction(false);
  a.RenameFirst("Em transacao");
  EXPECT_EQ(a.FirstName(), "Em transacao");
  EXPECT_EQ(b.FirstName(), "Mudado");
  a.directory->RollbackTransaction(false);
  EXPECT_EQ(a.FirstName(), "Mudado");
  EXPECT_EQ(b.FirstName(), "Mudado");

  // This test's own process, a local session on the database's folder, is
  // the other process.
  {
    TView local(std::make_unique<TDataSession>(engine_), folder_.Engine("loja") + "\\");
    local.RenameFirst("De fora");
  }
  EXPECT_EQ(a.FirstName(), "De fora");
  EXPECT_EQ(b.FirstName(), "De fora");
}

}  // namespace server_shared_cache_test
}  // namespace
}  // namespace vortaq
