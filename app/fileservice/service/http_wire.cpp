/*
 * Reads and writes the small part of HTTP/1 the service speaks over a SocketWire. Both readers
 * take a start line, then header lines up to the empty one, and learn a body's length from
 * Content-Length alone, refusing any Transfer-Encoding. ReadHttpRequest also reads the body into
 * memory, while ReadReplyHeaders leaves a reply's body on the wire for its caller. ReplyHead
 * builds the head that goes out before a body.
 */
#include "fileservice/http_wire.h"

#include <algorithm>
#include <charconv>

namespace vortaq::fileservice {

namespace {

// Setting bit 0x20 folds the case of ASCII letters: 'L' (0x4C) becomes 'l' (0x6C). The sizes are
// compared first because std::equal reads b as far as a runs.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

std::string_view TrimHeader(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool Digits(std::string_view text, long long& value) {
  // Eighteen digits always fit a long long, so no length can overflow.
  if (text.empty() || text.size() > 18) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && value >= 0;
}

// Splits "Name: value"; false for a line without a colon.
bool HeaderLine(const std::string& line, std::string_view& name, std::string_view& value) {
  const auto colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // Both views point into line, so they hold only until the next line is read into it.
  name = std::string_view(line).substr(0, colon);
  value = TrimHeader(std::string_view(line).substr(colon + 1));
  return true;
}

}  // namespace

RequestRead ReadHttpRequest(SocketWire& wire, long long maxBody, HttpRequest& request) {
  std::string line;
  if (!wire.Line(line)) return RequestRead::kLost;
  const auto sp1 = line.find(' ');
  // A missing first space is carried over as npos, so one test below covers both. In "GET /a
  // HTTP/1.1" the spaces are at 3 and 6, and the target is the 2 characters from 4.
  const auto sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string::npos || line.compare(sp2 + 1, 5, "HTTP/") != 0)
    return RequestRead::kMalformed;
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  long long length = 0;
  bool expectContinue = false;
  for (std::size_t count = 0;; ++count) {
    // Leaves room for kMaxHeaderLines headers and the empty line that ends them.
    if (count > kMaxHeaderLines) return RequestRead::kTooLarge;
    if (!wire.Line(line)) return RequestRead::kLost;
    if (line.empty()) break;
    std::string_view name, value;
    if (!HeaderLine(line, name, value)) return RequestRead::kMalformed;
    if (SameWord(name, "Content-Length")) {
      if (!Digits(value, length)) return RequestRead::kMalformed;
      // Checked on the announced length, before memory is reserved or a byte of the body is read.
      if (length > maxBody) return RequestRead::kTooLarge;
    } else if (SameWord(name, "Transfer-Encoding")) {
      return RequestRead::kMalformed;
    } else if (SameWord(name, "Expect")) {
      expectContinue = SameWord(value, "100-continue");
    }
  }
  // A client that sent Expect may hold its body back until it gets this line.
  if (expectContinue && length > 0 && !wire.Send("HTTP/1.1 100 Continue\r\n\r\n"))
    return RequestRead::kLost;
  request.body.clear();
  request.body.reserve(static_cast<std::size_t>(length));
  const bool whole = wire.Bytes(length, [&](std::string_view piece) {
    request.body.append(piece);
    return true;
  });
  return whole ? RequestRead::kOk : RequestRead::kLost;
}

std::string ReplyHead(int status, std::string_view reason, std::string_view contentType,
                      long long length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  // The error replies pass no type and a length of 0, and go out without this header.
  if (!contentType.empty()) head += "Content-Type: " + std::string(contentType) + "\r\n";
  head += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
  return head;
}

bool ReadReplyHeaders(SocketWire& wire, ReplyHeaders& headers) {
  std::string line;
  if (!wire.Line(line) || line.compare(0, 5, "HTTP/") != 0) return false;
  const auto sp = line.find(' ');
  long long status = 0;
  // In "HTTP/1.1 200 OK" the space is at 8, so the three characters from 9 are the status. Its
  // value is left for the caller to judge.
  if (sp == std::string::npos || !Digits(std::string_view(line).substr(sp + 1, 3), status))
    return false;
  headers.status = static_cast<int>(status);
  for (std::size_t count = 0;; ++count) {
    if (count > kMaxHeaderLines || !wire.Line(line)) return false;
    if (line.empty()) return true;
    std::string_view name, value;
    if (!HeaderLine(line, name, value)) return false;
    // Without this header the length stays as the caller set it.
    if (SameWord(name, "Content-Length") && !Digits(value, headers.length)) return false;
    if (SameWord(name, "Transfer-Encoding")) return false;
  }
}

}  // namespace vortaq::fileservice
