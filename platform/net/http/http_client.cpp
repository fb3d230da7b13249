// The HTTP client on libcurl: one easy handle per request, released with it.
#include "net/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <new>

#include "http/curl_support.h"

namespace vortaq::net {

namespace {

struct Transfer {
  std::string* body = nullptr;
  std::FILE* file = nullptr;
  bool writeFailed = false;
};

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->file != nullptr) {
    if (std::fwrite(data, 1, n, t->file) != n) {
      t->writeFailed = true;
      return 0;
    }
    return n;
  }
  try {
    t->body->append(data, n);
  } catch (const std::bad_alloc&) {
    t->writeFailed = true;
    return 0;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

enum class Method { kGet, kPost };

void ApplyTls(CURL* h, const TlsSettings& tls) {
  long version = CURL_SSLVERSION_DEFAULT;
  switch (tls.minVersion) {
    case TlsSettings::Version::kAny: version = CURL_SSLVERSION_DEFAULT; break;
    case TlsSettings::Version::kTls10: version = CURL_SSLVERSION_TLSv1_0; break;
    case TlsSettings::Version::kTls11: version = CURL_SSLVERSION_TLSv1_1; break;
    case TlsSettings::Version::kTls12: version = CURL_SSLVERSION_TLSv1_2; break;
    case TlsSettings::Version::kTls13: version = CURL_SSLVERSION_TLSv1_3; break;
  }
  curl_easy_setopt(h, CURLOPT_SSLVERSION, version);
  if (!tls.clientCertificateP12.empty()) {
    curl_easy_setopt(h, CURLOPT_SSLCERT, tls.clientCertificateP12.c_str());
    curl_easy_setopt(h, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(h, CURLOPT_KEYPASSWD, tls.clientCertificatePassword.c_str());
  }
  if (!tls.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, tls.caFile.c_str());
}

HttpResult Perform(const HttpSettings& s, Method method, const std::string& url,
                   std::string_view body, std::FILE* file) {
  HttpResult result;
  if (!EnsureCurlGlobal()) {
    result.error = "libcurl could not be initialised";
    return result;
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "libcurl could not make a handle";
    return result;
  }
  CURL* h = curl.get();
  Transfer t;
  t.body = &result.body;
  t.file = file;
  IdleWatch idle(s.readTimeoutMs);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // libcurl would wait for "100 Continue" before a larger body; the services
  // expect the body at once.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const auto& header : s.headers) {
    if (list == nullptr) break;
    curl_slist* next = curl_slist_append(list, header.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      list = nullptr;
      break;
    }
    list = next;
  }
  headers.reset(list);
  if (!headers) {
    result.error = "out of memory";
    return result;
  }

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, s.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, s.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 15L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  if (!s.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, s.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  idle.Watch(h);
  ApplyTls(h, s.tls);
  if (method == Method::kPost) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  if (code != CURLE_OK) {
    result.unreachable = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST;
    if (idle.expired()) {
      result.error = "no data for " + std::to_string(s.readTimeoutMs) + " ms";
    } else if (t.writeFailed) {
      result.error = file != nullptr ? "the file could not be written" : "out of memory";
    } else {
      result.error = curl_easy_strerror(code);
    }
    return result;
  }
  if (result.status < 200 || result.status > 299) {
    result.error = "HTTP status " + std::to_string(result.status);
    return result;
  }
  result.ok = true;
  return result;
}

HttpResult Guarded(const HttpSettings& s, Method method, const std::string& url,
                   std::string_view body, std::FILE* file) {
  try {
    return Perform(s, method, url, body, file);
  } catch (const std::exception& e) {
    HttpResult failed;
    failed.error = e.what();
    return failed;
  }
}

}  // namespace

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {}

HttpResult HttpClient::Post(const std::string& url, std::string_view body) const {
  return Guarded(settings_, Method::kPost, url, body, nullptr);
}

HttpResult HttpClient::Get(const std::string& url) const {
  return Guarded(settings_, Method::kGet, url, {}, nullptr);
}

HttpResult HttpClient::GetToFile(const std::string& url, const std::string& path) const {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    HttpResult failed;
    failed.error = "the file " + path + " could not be created";
    return failed;
  }
  HttpResult result = Guarded(settings_, Method::kGet, url, {}, file);
  if (std::fclose(file) != 0 && result.ok) {
    result.ok = false;
    result.error = "the file " + path + " could not be written";
  }
  return result;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

}  // namespace vortaq::net
