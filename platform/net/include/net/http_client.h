// The HTTP client of the application's outside services, on libcurl.
//
// One client holds the settings of its requests; every request opens its own
// connection and closes it when done, so a client keeps no state between
// requests and may be used from several threads.
//
// Every failure comes back in the result (no connection within the connect
// time-out, no data for the read time-out, an HTTP status outside 2xx, a file
// that cannot be written); nothing throws out of a request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vortaq::net {

// The TLS side of a request to an "https" address. Protocol versions that
// the library cannot offer are the caller's to map before they come here.
struct TlsSettings {
  enum class Version { kAny, kTls10, kTls11, kTls12, kTls13 };
  // The lowest version accepted.
  Version minVersion = Version::kAny;
  // A PKCS#12 file with the client's certificate and key; empty: none.
  std::string clientCertificateP12;
  std::string clientCertificatePassword;
  // The authorities trusted for the server's certificate; empty: the
  // system's.
  std::string caFile;
};

struct HttpSettings {
  long connectTimeoutMs = 5000;
  // A transfer fails when no byte goes either way for this long.
  long readTimeoutMs = 5000;
  bool followRedirects = true;
  // Empty sends no User-Agent header.
  std::string userAgent;
  // Further request headers, each "Name: value"; they replace libcurl's own
  // header of the same name.
  std::vector<std::string> headers;
  TlsSettings tls;
};

struct HttpResult {
  // The exchange completed and the status is 2xx.
  bool ok = false;
  // The final HTTP status; 0 when no reply arrived.
  long status = 0;
  // The reply's body (empty for a download to a file).
  std::string body;
  // What went wrong, for logs; empty when ok.
  std::string error;
  // No connection was made: the host is unknown or nothing listens there.
  bool unreachable = false;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings = {});

  const HttpSettings& settings() const { return settings_; }

  // POSTs body exactly as given.
  HttpResult Post(const std::string& url, std::string_view body) const;
  HttpResult Get(const std::string& url) const;
  // GETs url and writes the reply's body to the file at path, which must
  // already be open-able for writing (it is created or truncated). The bytes
  // received before a failure stay in the file.
  HttpResult GetToFile(const std::string& url, const std::string& path) const;

 private:
  HttpSettings settings_;
};

// The percent-encoded form of a text for a URL's query: every byte outside
// the unreserved set (letters, digits, "-", ".", "_", "~") becomes "%XX".
std::string PercentEncode(std::string_view text);
// The inverse for a query or form value: "%XX" becomes the byte and, when
// plusIsSpace, "+" becomes a blank; a malformed "%" stays as it is.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace vortaq::net
