// libcurl's start-up and the idle watch of transfers.
#include "http/curl_support.h"

#include <mutex>

namespace vortaq::net {

// Never cleaned up: handles may still be in use on other threads while the
// process ends.
bool EnsureCurlGlobal() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

void IdleWatch::Watch(CURL* handle) {
  handle_ = handle;
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &IdleWatch::OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}

int IdleWatch::OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* w = static_cast<IdleWatch*>(user);
  const auto now = Clock::now();
  curl_off_t connectUs = 0;
  curl_easy_getinfo(w->handle_, CURLINFO_CONNECT_TIME_T, &connectUs);
  if (connectUs == 0 || dlnow != w->down_ || ulnow != w->up_) {
    w->down_ = dlnow;
    w->up_ = ulnow;
    w->last_ = now;
    return 0;
  }
  if (now - w->last_ >= std::chrono::milliseconds(w->timeoutMs_)) {
    w->expired_ = true;
    return 1;
  }
  return 0;
}

}  // namespace vortaq::net
