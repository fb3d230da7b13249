#include "core/sessions/data_session.h"

#include <algorithm>

namespace vortaq {

TDataSession::TDataSession(TDataEngine& Engine) : FEngine(Engine) {}

TDataSession::~TDataSession() = default;

void TDataSession::AddPassword(std::string_view Value) {
  if (Value.empty() || CheckForPassword(Value)) return;
  const auto kept = std::find_if(FPasswordStack.begin(), FPasswordStack.end(),
                                 [&](const auto& p) { return p->ComparePassword(Value); });
  if (kept != FPasswordStack.end()) {
    FPasswordList.push_back(std::move(*kept));
    FPasswordStack.erase(kept);
    return;
  }
  auto password = std::make_unique<TDataPassword>(this);
  password->Initialize(Value);
  FPasswordList.push_back(std::move(password));
}

void TDataSession::DeletePassword(std::string_view Value) {
  const auto found = std::find_if(FPasswordList.begin(), FPasswordList.end(),
                                  [&](const auto& p) { return p->ComparePassword(Value); });
  if (found == FPasswordList.end()) return;
  FPasswordStack.push_back(std::move(*found));
  FPasswordList.erase(found);
}

void TDataSession::DeleteAllPasswords() {
  while (!FPasswordList.empty()) {
    FPasswordStack.push_back(std::move(FPasswordList.back()));
    FPasswordList.pop_back();
  }
}

bool TDataSession::CheckForPassword(std::string_view Value) const {
  return GetDataPassword(Value) != nullptr;
}

TDataPassword* TDataSession::GetDataPassword(std::string_view Value) const {
  for (const auto& p : FPasswordList) {
    if (p->ComparePassword(Value)) return p.get();
  }
  return nullptr;
}

TDataPassword* TDataSession::GetPasswordForDigest(const TMD5Digest& Value) const {
  for (const auto& p : FPasswordList) {
    if (p->CompareDigest(Value)) return p.get();
  }
  return nullptr;
}

void TDataSession::SetPasswordCallback(TClientData ClientData, pPasswordCallback PasswordCallback) {
  FPasswordClientData = ClientData;
  FPasswordCallback = PasswordCallback;
}

bool TDataSession::AskForPassword() {
  return FPasswordCallback != nullptr && FPasswordCallback(FPasswordClientData);
}

}  // namespace vortaq
