// The same test body on a local session of the harness's database "Loja"
// and on a remote session of it through the in-process server: a
// parameterized fixture whose parameter is the session's kind, with the
// cursors the test opens on the session's directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/directories/data_directory.h"
#include "core/sessions/data_session.h"
#include "cursor/cursor/data_cursor.h"
#include "support/server_harness.h"

namespace vortaq::testing {

enum class SessionKind { Local, Remote };

inline std::string KindName(const ::testing::TestParamInfo<SessionKind>& Info) {
  return Info.param == SessionKind::Local ? "Local" : "Remote";
}

class SessionKinds : public ::testing::TestWithParam<SessionKind> {
 protected:
  // The session is made by Connect, so that a fixture can make its tables
  // first.
  void Connect() {
    if (Remote()) {
      remote_ = h_.Client();
      session_ = remote_.get();
      directory_ = session_->OpenDataDirectory("Loja", "", false, false, true);
    } else {
      local_ = h_.engine.StartDataSession();
      local_->SetInsideEngine(true);
      session_ = local_;
      directory_ = session_->OpenDataDirectory("Loja", h_.DatabaseFolder(), false, true, false);
    }
  }
  ~SessionKinds() override {
    cursors_.clear();
    if (local_ != nullptr) h_.engine.CloseDataSession(local_);
    remote_.reset();
  }
  bool Remote() const { return GetParam() == SessionKind::Remote; }

  // A cursor of the session's directory on Table, not yet open.
  TDataCursor& NewCursor(const std::string& Table) {
    cursors_.push_back(std::make_unique<TDataCursor>(*directory_));
    cursors_.back()->SetTableName(Table);
    return *cursors_.back();
  }

  static std::vector<std::int32_t> Range(std::int32_t From, std::int32_t To) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = From; i <= To; ++i) v.push_back(i);
    return v;
  }

  ServerHarness h_;
  std::unique_ptr<TDataSession> remote_;
  TDataSession* local_ = nullptr;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> cursors_;
};

}  // namespace vortaq::testing
