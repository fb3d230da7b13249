// The in-process SMTP fake on POSIX sockets.
#include "support/fake_smtp_server.h"

#include <cctype>
#include <utility>

namespace vortaq::net::testing {

// Plays the server side of an SMTP dialogue, with the options choosing which steps are refused.
// Serve loops over one connection's command lines, fills an envelope from AUTH, MAIL and RCPT, and
// stores a copy of it with the text at DATA. DecodeBase64 unpacks the login for the AUTH step.
// Test threads read mails, commands and the connection count as copies taken under mutex_, which
// Serve also holds when it changes them.
std::string DecodeBase64(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    value = value << 6 | static_cast<unsigned>(v);
    bits += 6;
    // At most one byte is ready per character. "TWE=" gives 19, 22 and 4: after 12 bits "M" comes
    // out and 4 bits stay, after the next 6 "a" comes out and 2 stay. Those last bits are dropped,
    // and "=" is skipped like other characters outside the alphabet.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(value >> bits & 0xFF);
    }
  }
  return out;
}

FakeSmtpServer::FakeSmtpServer(FakeSmtpOptions options)
    : options_(std::move(options)),
      server_("the fake SMTP server",
              [this](vortaq::testing::LoopbackConnection& io) { Serve(io); }) {}

FakeSmtpServer::~FakeSmtpServer() = default;

std::vector<ReceivedMail> FakeSmtpServer::Mails() const {
  std::lock_guard lock(mutex_);
  return mails_;
}

int FakeSmtpServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

std::vector<std::string> FakeSmtpServer::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The address of "MAIL FROM:<a>" or "RCPT TO:<a>".
std::string Bracketed(const std::string& line) {
  const auto open = line.find('<');
  // Searching from the opening bracket ignores an earlier ">". Parameters after the address fall
  // away: "MAIL FROM:<a@b> SIZE=10" gives "a@b". An empty "<>" and a line without brackets both
  // give an empty string.
  const auto close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

void FakeSmtpServer::Serve(vortaq::testing::LoopbackConnection& io) {
  {
    std::lock_guard lock(mutex_);
    ++connections_;
    // Counts down across connections: with 2, the first two get 421 and the third gets the
    // greeting. Refused connections are still included in connections().
    if (options_.busyConnections > 0) {
      --options_.busyConnections;
      io.SendLine("421 4.3.2 busy, try again later");
      return;
    }
  }
  io.SendLine("220 fake ESMTP");
  // The envelope and the login last as long as the connection, so several mails can follow one
  // AUTH.
  ReceivedMail mail;
  bool authed = false;
  std::string line;
  while (io.Line(line)) {
    {
      std::lock_guard lock(mutex_);
      // Only lines read by this loop are kept; message text and a login sent after the 334 prompt
      // are not.
      commands_.push_back(line);
    }
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    if (verb == "EHLO") {
      io.SendLine("250-fake greets you");
      if (options_.requireAuth) io.SendLine("250-AUTH PLAIN");
      if (options_.offerStartTls) io.SendLine("250-STARTTLS");
      io.SendLine("250 8BITMIME");
    } else if (verb == "HELO") {
      io.SendLine("250 fake");
    } else if (verb == "STARTTLS" && options_.offerStartTls) {
      io.SendLine("220 2.0.0 ready to start TLS");
      // Answer the client's hello with bytes that are no TLS record.
      io.WaitForBytes();
      io.SendLine("this is no TLS handshake");
      return;
    } else if (verb == "AUTH" && options_.requireAuth) {
      std::string initial;
      const auto space = line.find(' ', 5);
      if (Upper(line.substr(5, 5)) != "PLAIN") {
        io.SendLine("504 5.5.4 unrecognised mechanism");
        continue;
      }
      // The credentials may come on the AUTH line itself or, after an empty 334 challenge, on a
      // line of their own.
      if (space != std::string::npos) {
        initial = line.substr(space + 1);
      } else {
        io.SendLine("334 ");
        if (!io.Line(initial)) return;
      }
      const std::string decoded = DecodeBase64(initial);
      // authzid NUL authcid NUL password
      const auto first = decoded.find('\0');
      // For NUL "bob" NUL "pw" the NULs are at 0 and 4, so the user is the 3 characters from 1 and
      // the password is the rest from 5. If either NUL is missing, both stay empty. The part
      // before the first NUL is not checked.
      const auto second = decoded.find('\0', first == std::string::npos ? 0 : first + 1);
      const std::string user =
          first == std::string::npos || second == std::string::npos ? std::string()
                                                                   : decoded.substr(first + 1, second - first - 1);
      const std::string password = second == std::string::npos ? std::string() : decoded.substr(second + 1);
      if (user == options_.user && password == options_.password) {
        authed = true;
        mail.user = user;
        io.SendLine("235 2.7.0 authenticated");
      } else {
        io.SendLine("535 5.7.8 authentication credentials invalid");
      }
    } else if (verb == "MAIL") {
      if (options_.requireAuth && !authed) {
        io.SendLine("530 5.7.0 authentication required");
        continue;
      }
      mail.from = Bracketed(line);
      // A new MAIL starts a new envelope, so recipients of the previous message on this connection
      // must not carry over.
      mail.to.clear();
      io.SendLine("250 2.1.0 ok");
    } else if (verb == "RCPT") {
      // A refused recipient is left out of the envelope, so a recorded mail lists accepted
      // addresses only.
      if (options_.rcptReply == 250) mail.to.push_back(Bracketed(line));
      io.SendLine(std::to_string(options_.rcptReply) +
                  (options_.rcptReply == 250 ? " 2.1.5 ok" : " no such user"));
    } else if (verb == "DATA") {
      io.SendLine("354 end data with <CR><LF>.<CR><LF>");
      std::string data;
      std::string text;
      while (io.Line(text)) {
        // Tested before the dot is stripped, or the end marker would turn into an empty text line.
        // A line sent as "..a" is stored as ".a".
        if (text == ".") break;
        if (!text.empty() && text.front() == '.') text.erase(0, 1);
        data += text + "\r\n";
      }
      mail.data = data;
      {
        // Stored before the 250 goes out, so a client that has seen the reply can find its mail in
        // Mails().
        std::lock_guard lock(mutex_);
        mails_.push_back(mail);
      }
      io.SendLine("250 2.0.0 queued");
    } else if (verb == "RSET") {
      mail.to.clear();
      io.SendLine("250 ok");
    } else if (verb == "QUIT") {
      io.SendLine("221 2.0.0 bye");
      return;
    } else {
      // STARTTLS and AUTH also end here when their options are off.
      io.SendLine("502 5.5.2 command not recognised");
    }
  }
}

}  // namespace vortaq::net::testing
