// The in-process SMTP fake on POSIX sockets.
#include "support/fake_smtp_server.h"

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/fake_http_server.h"

namespace vortaq::net::testing {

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
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(value >> bits & 0xFF);
    }
  }
  return out;
}

FakeSmtpServer::FakeSmtpServer(FakeSmtpOptions options) : options_(std::move(options)) {
  listenFd_ = ListenOnLoopback(port_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listenFd_ < 0 || wakeFd_ < 0) throw std::runtime_error("the fake SMTP server cannot listen");
  thread_ = std::thread([this] { Run(); });
}

FakeSmtpServer::~FakeSmtpServer() {
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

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

void FakeSmtpServer::Run() {
  for (;;) {
    if (!WaitReadable(listenFd_, wakeFd_, -1)) return;
    const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Serve(connection);
    ::close(connection);
  }
}

namespace {

class Line {
 public:
  Line(int fd, int wakeFd) : fd_(fd), wake_(wakeFd) {}
  bool Read(std::string& line) {
    for (;;) {
      const auto eol = buffer_.find("\r\n");
      if (eol != std::string::npos) {
        line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 2);
        return true;
      }
      if (!WaitReadable(fd_, wake_, 10000)) return false;
      char chunk[8192];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whatever bytes come next, line or not.
  void ReadSome() {
    if (!buffer_.empty() || !WaitReadable(fd_, wake_, 10000)) return;
    char chunk[8192];
    if (::recv(fd_, chunk, sizeof chunk, 0) < 0) return;
  }
  void Send(const std::string& text) {
    const std::string bytes = text + "\r\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  int wake_;
  std::string buffer_;
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The address of "MAIL FROM:<a>" or "RCPT TO:<a>".
std::string Bracketed(const std::string& line) {
  const auto open = line.find('<');
  const auto close = line.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return line.substr(open + 1, close - open - 1);
}

}  // namespace

void FakeSmtpServer::Serve(int connection) {
  Line io(connection, wakeFd_);
  {
    std::lock_guard lock(mutex_);
    ++connections_;
    if (options_.busyConnections > 0) {
      --options_.busyConnections;
      io.Send("421 4.3.2 busy, try again later");
      return;
    }
  }
  io.Send("220 fake ESMTP");
  ReceivedMail mail;
  bool authed = false;
  std::string line;
  while (io.Read(line)) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(line);
    }
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    if (verb == "EHLO") {
      io.Send("250-fake greets you");
      if (options_.requireAuth) io.Send("250-AUTH PLAIN");
      if (options_.offerStartTls) io.Send("250-STARTTLS");
      io.Send("250 8BITMIME");
    } else if (verb == "HELO") {
      io.Send("250 fake");
    } else if (verb == "STARTTLS" && options_.offerStartTls) {
      io.Send("220 2.0.0 ready to start TLS");
      // Answer the client's hello with bytes that are no TLS record.
      io.ReadSome();
      io.Send("this is no TLS handshake");
      return;
    } else if (verb == "AUTH" && options_.requireAuth) {
      std::string initial;
      const auto space = line.find(' ', 5);
      if (Upper(line.substr(5, 5)) != "PLAIN") {
        io.Send("504 5.5.4 unrecognised mechanism");
        continue;
      }
      if (space != std::string::npos) {
        initial = line.substr(space + 1);
      } else {
        io.Send("334 ");
        if (!io.Read(initial)) return;
      }
      const std::string decoded = DecodeBase64(initial);
      // authzid NUL authcid NUL password
      const auto first = decoded.find('\0');
      const auto second = decoded.find('\0', first == std::string::npos ? 0 : first + 1);
      const std::string user =
          first == std::string::npos || second == std::string::npos ? std::string()
                                                                   : decoded.substr(first + 1, second - first - 1);
      const std::string password = second == std::string::npos ? std::string() : decoded.substr(second + 1);
      if (user == options_.user && password == options_.password) {
        authed = true;
        mail.user = user;
        io.Send("235 2.7.0 authenticated");
      } else {
        io.Send("535 5.7.8 authentication credentials invalid");
      }
    } else if (verb == "MAIL") {
      if (options_.requireAuth && !authed) {
        io.Send("530 5.7.0 authentication required");
        continue;
      }
      mail.from = Bracketed(line);
      mail.to.clear();
      io.Send("250 2.1.0 ok");
    } else if (verb == "RCPT") {
      if (options_.rcptReply == 250) mail.to.push_back(Bracketed(line));
      io.Send(std::to_string(options_.rcptReply) + (options_.rcptReply == 250 ? " 2.1.5 ok" : " no such user"));
    } else if (verb == "DATA") {
      io.Send("354 end data with <CR><LF>.<CR><LF>");
      std::string data;
      std::string text;
      while (io.Read(text)) {
        if (text == ".") break;
        if (!text.empty() && text.front() == '.') text.erase(0, 1);
        data += text + "\r\n";
      }
      mail.data = data;
      {
        std::lock_guard lock(mutex_);
        mails_.push_back(mail);
      }
      io.Send("250 2.0.0 queued");
    } else if (verb == "RSET") {
      mail.to.clear();
      io.Send("250 ok");
    } else if (verb == "QUIT") {
      io.Send("221 2.0.0 bye");
      return;
    } else {
      io.Send("502 5.5.2 command not recognised");
    }
  }
}

}  // namespace vortaq::net::testing
