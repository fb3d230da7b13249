// What the libcurl clients of this layer share: the process-wide start-up
// and the read time-out, which libcurl does not offer in milliseconds of
// silence.
#pragma once

#include <curl/curl.h>

#include <chrono>

namespace vortaq::net {

// libcurl's global start-up, once per process (it must not run concurrently
// with itself); false when libcurl could not start.
bool EnsureCurlGlobal();

// Fails a transfer when no byte has gone either way for timeoutMs once the
// connection is made (the connect time-out covers the time before). Install
// with Watch; expired tells afterwards whether it fired.
class IdleWatch {
 public:
  explicit IdleWatch(long timeoutMs) : timeoutMs_(timeoutMs) {}
  void Watch(CURL* handle);
  bool expired() const { return expired_; }

 private:
  static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow);

  using Clock = std::chrono::steady_clock;
  CURL* handle_ = nullptr;
  long timeoutMs_;
  bool expired_ = false;
  curl_off_t down_ = -1;
  curl_off_t up_ = -1;
  Clock::time_point last_ = Clock::now();
};

}  // namespace vortaq::net
