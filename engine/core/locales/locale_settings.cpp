// The engine object's view of the process-wide format settings: the
// library's settings and lock, which every text conversion reads.
#include "core/engine/data_engine.h"

namespace vortaq {

void TDataEngine::LockLocaleSettings() {
  ::vortaq::LockLocaleSettings();
}

void TDataEngine::UnlockLocaleSettings() {
  ::vortaq::UnlockLocaleSettings();
}

void TDataEngine::GetLocaleSettings(TLocaleSettings& LocaleSettings) {
  ::vortaq::GetLocaleSettings(LocaleSettings);
}

void TDataEngine::SetLocaleSettings(const TLocaleSettings& NewLocaleSettings) {
  ::vortaq::SetLocaleSettings(NewLocaleSettings);
}

void TDataEngine::GetDefaultLocaleSettings(TLocaleID LocaleID, TLocaleSettings& LocaleSettings) {
  ::vortaq::GetDefaultLocaleSettings(static_cast<std::int32_t>(LocaleID), LocaleSettings);
}

}  // namespace vortaq
