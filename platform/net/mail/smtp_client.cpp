// The SMTP client on libcurl: one easy handle per attempt.
#include "net/smtp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "http/curl_support.h"

namespace vortaq::net {

namespace {

struct Reader {
  const std::string* wire = nullptr;
  std::size_t offset = 0;
};

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Reader*>(user);
  const std::size_t n = std::min(size * count, r->wire->size() - r->offset);
  std::memcpy(buffer, r->wire->data() + r->offset, n);
  r->offset += n;
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Failures that a new attempt cannot mend.
bool IsFinal(CURLcode code, long reply) {
  switch (code) {
    case CURLE_LOGIN_DENIED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_OUT_OF_MEMORY:
      return true;
    default:
      return reply >= 500;
  }
}

struct Attempt {
  CURLcode code = CURLE_OK;
  long reply = 0;
  std::string error;
};

Attempt SendOnce(const SmtpSettings& s, const MailMessage& m, const std::string& wire) {
  Attempt a;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    a.code = CURLE_OUT_OF_MEMORY;
    a.error = "libcurl could not make a handle";
    return a;
  }
  CURL* h = curl.get();
  curl_slist* list = nullptr;
  for (const auto& to : m.to) {
    curl_slist* next = curl_slist_append(list, ("<" + to + ">").c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      a.code = CURLE_OUT_OF_MEMORY;
      a.error = "out of memory";
      return a;
    }
    list = next;
  }
  std::unique_ptr<curl_slist, SlistDeleter> recipients(list);

  const bool implicit = s.security == SmtpSecurity::kImplicitTls;
  std::string url = implicit ? "smtps://" : "smtp://";
  // An IPv6 address in brackets, appended piece by piece (GCC 12 misreads
  // "[" + string with -Wstringop-overflow).
  const bool ipv6 = s.host.find(':') != std::string::npos;
  if (ipv6) url += '[';
  url += s.host;
  if (ipv6) url += ']';
  if (s.port != 0) url += ":" + std::to_string(s.port);
  const std::string from = "<" + m.fromAddress + ">";
  Reader reader{&wire, 0};
  IdleWatch idle(s.readTimeoutMs);

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
  if (s.security == SmtpSecurity::kStartTls) curl_easy_setopt(h, CURLOPT_USE_SSL, CURLUSESSL_ALL);
  if (!s.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, s.caFile.c_str());
  if (!s.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, s.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(h, CURLOPT_READDATA, &reader);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(wire.size()));
  idle.Watch(h);

  a.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.reply);
  if (a.code != CURLE_OK) {
    a.error = idle.expired() ? "the server was silent for " + std::to_string(s.readTimeoutMs) + " ms"
                             : curl_easy_strerror(a.code);
    if (a.reply != 0) a.error += " (reply " + std::to_string(a.reply) + ")";
  }
  return a;
}

SmtpResult Send(const SmtpSettings& s, const MailMessage& m) {
  SmtpResult result;
  if (!EnsureCurlGlobal()) {
    result.error = "libcurl could not be initialised";
    return result;
  }
  if (s.host.empty()) {
    result.error = "no SMTP server named";
    return result;
  }
  std::string wire;
  if (!ComposeMail(m, MailStamp::Now(m.fromAddress), wire, &result.error)) return result;
  const int attempts = std::max(1, s.attempts);
  while (result.attempts < attempts) {
    ++result.attempts;
    const Attempt a = SendOnce(s, m, wire);
    result.reply = a.reply;
    if (a.code == CURLE_OK) {
      result.sent = true;
      result.error.clear();
      return result;
    }
    result.error = a.error;
    if (IsFinal(a.code, a.reply)) break;
  }
  return result;
}

}  // namespace

SmtpResult SendMail(const SmtpSettings& settings, const MailMessage& message) {
  try {
    return Send(settings, message);
  } catch (const std::exception& e) {
    SmtpResult failed;
    failed.error = e.what();
    return failed;
  }
}

}  // namespace vortaq::net
