// A stand-in for the database directory that owns a lock file and shared
// tables: a session of its own, a folder (or the in-memory database), its
// name for messages, the keep-open switch and the lock file it opens on
// request. Tables are listed as the directory lists them: the data files
// of the folder.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/data_engine.h"
#include "core/locks/lock_file.h"
#include "core/locks/owning_directory.h"
#include "core/sessions/data_session.h"

namespace vortaq::testing {

class TFakeDirectory : public TOwningDirectory {
 public:
  // Folder is an engine path ending with "\", or empty with Memory set.
  TFakeDirectory(TDataEngine& Engine, std::string Folder, bool Memory = false)
      : session(Engine), folder(std::move(Folder)), memory(Memory) {}
  ~TFakeDirectory() override { locks.reset(); }

  TDataSession& DataSession() const override { return session; }
  std::string Directory() const override { return folder; }
  bool InMemory() const override { return memory; }
  std::string ProperDataDirectoryName() const override { return name; }
  bool KeepTablesOpen() const override { return keepTablesOpen; }
  TDataDirectoryLocks* Locks() const override { return locks.get(); }
  void ListTableNames(std::vector<std::string>& TableNameList, bool) override {
    session.Engine().GetFileNames(memory, folder + "*" + session.Engine().DataExtension(), false,
                                  TableNameList);
    listed = TableNameList;
  }

  // Makes the directory's lock file object and opens it.
  TDataDirectoryLocks& OpenLocks() {
    locks = std::make_unique<TDataDirectoryLocks>(*this);
    locks->Open();
    return *locks;
  }

  mutable TDataSession session;
  std::string folder;
  bool memory;
  std::string name = "Loja";
  bool keepTablesOpen = false;
  std::unique_ptr<TDataDirectoryLocks> locks;
  // What the last listing gave.
  std::vector<std::string> listed;
};

}  // namespace vortaq::testing
