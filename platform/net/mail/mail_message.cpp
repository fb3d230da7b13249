// The wire form of an e-mail message.
#include "net/mail_message.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace vortaq::net {

namespace {

constexpr char kCrLf[] = "\r\n";
// Bytes of text per encoded-word: 56 Base64 characters, a word of 68, so
// that even "Subject: " and a word keep within 78 characters.
constexpr std::size_t kWordBytes = 42;

bool IsPrintableAscii(const std::string& text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Control characters would end a header line early (and let a text add
// headers of its own); they become blanks.
std::string WithoutControls(const std::string& text) {
  std::string out = text;
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) ch = ' ';
  }
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The text cut into pieces of at most maxBytes, never inside a UTF-8
// character.
std::vector<std::string_view> Utf8Pieces(std::string_view text, std::size_t maxBytes) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t take = std::min(maxBytes, text.size());
    while (take < text.size() && take > 1 &&
           (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) {
      --take;
    }
    pieces.push_back(text.substr(0, take));
    text.remove_prefix(take);
  }
  return pieces;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ContentTypeOf(const std::string& name) {
  static const struct {
    const char* extension;
    const char* type;
  } kTypes[] = {
      {"pdf", "application/pdf"}, {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
      {"png", "image/png"},       {"gif", "image/gif"},     {"xml", "application/xml"},
      {"txt", "text/plain"},      {"htm", "text/html"},     {"html", "text/html"},
      {"csv", "text/csv"},        {"zip", "application/zip"},
  };
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) {
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& t : kTypes) {
      if (extension == t.extension) return t.type;
    }
  }
  return "application/octet-stream";
}

// A parameter value that can be sent as a quoted-string as it is.
bool IsPlainParameter(const std::string& value) {
  return IsPrintableAscii(value) && value.size() <= 60 &&
         value.find_first_of("\"\\") == std::string::npos;
}

// "; name=value" for a file name, on folded lines: quoted when plain, else an
// encoded-word for older readers.
std::string NameParameter(const std::string& attribute, const std::string& value) {
  if (IsPlainParameter(value)) return ";\r\n " + attribute + "=\"" + value + "\"";
  std::string out = ";\r\n " + attribute + "=\"";
  bool first = true;
  for (const auto piece : Utf8Pieces(value, kWordBytes)) {
    if (!first) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(piece) + "?=";
    first = false;
  }
  return out + "\"";
}

// The RFC 2231 form of a file name that is not plain: "filename*0*=UTF-8''…"
// and its continuations, percent-encoded.
std::string ExtendedFileName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> tokens;  // one character or one %XX each
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool attrChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') ||
                          std::string_view("!#$&+-.^_`|~").find(ch) != std::string_view::npos;
    if (attrChar) {
      tokens.emplace_back(1, ch);
    } else {
      tokens.push_back({'%', kHex[c >> 4], kHex[c & 15]});
    }
  }
  std::string out;
  std::string chunk = "UTF-8''";
  int index = 0;
  auto flush = [&] {
    out += ";\r\n filename*" + std::to_string(index++) + "*=" + chunk;
    chunk.clear();
  };
  for (const auto& token : tokens) {
    if (chunk.size() + token.size() > 54) flush();
    chunk += token;
  }
  if (!chunk.empty() || index == 0) flush();
  return out;
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

bool IsPlainAddress(const std::string& address) {
  const auto at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string::npos) {
    return false;
  }
  for (const char ch : address) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || std::string_view("<>(),;:\"[]\\").find(ch) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string EncodeHeaderText(const std::string& utf8) {
  const std::string text = WithoutControls(utf8);
  if (IsPrintableAscii(text) && text.size() <= 60) return text;
  std::string out;
  for (const auto piece : Utf8Pieces(text, kWordBytes)) {
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(piece) + "?=";
  }
  return out;
}

std::string Base64Lines(const std::string& bytes) {
  const std::string encoded = Base64(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / 76 * 2 + 2);
  for (std::size_t i = 0; i < encoded.size(); i += 76) {
    out.append(encoded, i, 76);
    out += kCrLf;
  }
  return out;
}

MailStamp MailStamp::Now(const std::string& fromAddress) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  MailStamp stamp;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Day and month names by hand: strftime would follow the program's locale.
  const long offset = local.tm_gmtoff / 60;
  char date[64];
  std::snprintf(date, sizeof date, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday % 7], local.tm_mday, kMonths[local.tm_mon % 12],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
  stamp.date = date;
  std::random_device random;
  std::mt19937_64 bits((static_cast<std::uint64_t>(random()) << 32) ^ random() ^
                       static_cast<std::uint64_t>(now));
  stamp.boundary = "=_part_" + Hex(bits()) + Hex(bits());
  const auto at = fromAddress.find('@');
  const std::string domain = at == std::string::npos ? "localhost" : fromAddress.substr(at + 1);
  stamp.messageId = "<" + Hex(bits()) + "." + std::to_string(now) + "@" + domain + ">";
  return stamp;
}

bool ComposeMail(const MailMessage& message, const MailStamp& stamp, std::string& wire,
                 std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!IsPlainAddress(message.fromAddress)) {
    return fail("the sender's address \"" + message.fromAddress + "\" is not valid");
  }
  if (message.to.empty()) return fail("no recipient");
  for (const auto& to : message.to) {
    if (!IsPlainAddress(to)) return fail("the address \"" + to + "\" is not valid");
  }

  std::string out;
  out += "Date: " + stamp.date + kCrLf;
  out += "From: ";
  const std::string name = WithoutControls(message.fromName);
  if (!name.empty()) {
    if (IsPlainParameter(name)) {
      out += "\"" + name + "\"";
    } else {
      out += EncodeHeaderText(name);
    }
    out += "\r\n <" + message.fromAddress + ">";
  } else {
    out += message.fromAddress;
  }
  out += kCrLf;
  out += "To: ";
  for (std::size_t i = 0; i < message.to.size(); ++i) {
    if (i > 0) out += ",\r\n ";
    out += message.to[i];
  }
  out += kCrLf;
  out += "Subject: " + EncodeHeaderText(message.subject) + kCrLf;
  out += "Message-ID: " + stamp.messageId + kCrLf;
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + stamp.boundary + "\"\r\n";
  out += kCrLf;

  const std::string delimiter = "--" + stamp.boundary + kCrLf;
  out += delimiter;
  out += "Content-Type: text/html; charset=UTF-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += Base64Lines(message.html);

  for (const auto& path : message.attachments) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return fail("the attachment " + path + " cannot be read");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail("the attachment " + path + " cannot be read");
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return fail("the attachment " + path + " cannot be read");
    const std::string fileName = WithoutControls(BaseName(path));
    out += delimiter;
    out += "Content-Type: " + ContentTypeOf(fileName) + NameParameter("name", fileName) + kCrLf;
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment";
    out += IsPlainParameter(fileName) ? NameParameter("filename", fileName)
                                      : ExtendedFileName(fileName);
    out += "\r\n\r\n";
    out += Base64Lines(content.str());
  }
  out += "--" + stamp.boundary + "--\r\n";
  wire = std::move(out);
  return true;
}

}  // namespace vortaq::net
