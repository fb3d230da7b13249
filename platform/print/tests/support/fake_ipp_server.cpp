// The in-process IPP fake: HTTP/1.1 framing by hand (Content-Length or
// chunked bodies, "100 Continue"), IPP messages through libcups's own
// reader and writer.
#include "support/fake_ipp_server.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace vortaq::print::testing {

namespace {

bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

class Connection {
 public:
  Connection(int fd, int wakeFd) : fd_(fd), wake_(wakeFd) {}

  bool Line(std::string& line) {
    for (;;) {
      const auto eol = buffer_.find("\r\n");
      if (eol != std::string::npos) {
        line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 2);
        return true;
      }
      if (!Fill()) return false;
    }
  }
  bool Bytes(std::size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!Fill()) return false;
    }
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }
  void Send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  bool Fill() {
    if (!WaitReadable(fd_, wake_, 10000)) return false;
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  int wake_;
  std::string buffer_;
};

struct Source {
  const std::string* bytes;
  std::size_t offset;
};

ssize_t ReadFrom(void* context, ipp_uchar_t* buffer, size_t size) {
  auto* s = static_cast<Source*>(context);
  const std::size_t n = std::min(size, s->bytes->size() - s->offset);
  std::memcpy(buffer, s->bytes->data() + s->offset, n);
  s->offset += n;
  return static_cast<ssize_t>(n);
}

ssize_t WriteTo(void* context, ipp_uchar_t* buffer, size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), size);
  return static_cast<ssize_t>(size);
}

std::string Text(ipp_t* ipp, const char* name) {
  ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  const char* value = a == nullptr ? nullptr : ippGetString(a, 0, nullptr);
  return value == nullptr ? std::string() : value;
}

}  // namespace

FakeIppServer::FakeIppServer(std::set<std::string> queues) : queues_(std::move(queues)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the fake print scheduler cannot listen");
  }
  port_ = ntohs(address.sin_port);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { Run(); });
}

FakeIppServer::~FakeIppServer() {
  const std::uint64_t one = 1;
  if (::write(wakeFd_, &one, sizeof one) < 0) std::abort();
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_);
}

std::string FakeIppServer::server() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeIppServer::RefuseDocuments() {
  std::lock_guard lock(mutex_);
  refuseDocuments_ = true;
}

std::vector<ReceivedJob> FakeIppServer::Jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

void FakeIppServer::Run() {
  for (;;) {
    if (!WaitReadable(listenFd_, wakeFd_, -1)) return;
    const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Serve(connection);
    ::close(connection);
  }
}

void FakeIppServer::Serve(int fd) {
  Connection c(fd, wakeFd_);
  std::string line;
  while (c.Line(line)) {
    if (line.empty()) continue;
    const auto sp1 = line.find(' ');
    const auto sp2 = line.find(' ', sp1 + 1);
    const std::string resource = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::map<std::string, std::string> headers;
    while (c.Line(line) && !line.empty()) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      headers[name] = value;
    }
    if (headers.count("expect") != 0) c.Send("HTTP/1.1 100 Continue\r\n\r\n");
    std::string body;
    if (headers["transfer-encoding"] == "chunked") {
      for (;;) {
        if (!c.Line(line)) return;
        const std::size_t size = std::strtoul(line.c_str(), nullptr, 16);
        if (size == 0) {
          while (c.Line(line) && !line.empty()) {
          }
          break;
        }
        if (!c.Bytes(size, body) || !c.Line(line)) return;
      }
    } else if (!c.Bytes(std::strtoul(headers["content-length"].c_str(), nullptr, 10), body)) {
      return;
    }
    const std::string reply = Handle(resource, body);
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(reply.size()) + "\r\n\r\n" + reply);
  }
}

std::string FakeIppServer::Handle(const std::string& resource, const std::string& body) {
  Source source{&body, 0};
  ipp_t* request = ippNew();
  ippReadIO(&source, ReadFrom, 1, nullptr, request);
  ipp_t* response = ippNewResponse(request);
  const std::string queue =
      resource.rfind("/printers/", 0) == 0 ? resource.substr(10) : std::string();
  ipp_attribute_t* jobIdAttribute = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
  const int jobId = jobIdAttribute == nullptr ? 0 : ippGetInteger(jobIdAttribute, 0);
  ipp_status_t status = IPP_STATUS_OK;
  {
    std::lock_guard lock(mutex_);
    switch (ippGetOperation(request)) {
      case IPP_OP_CREATE_JOB:
        if (queues_.count(queue) == 0) {
          status = IPP_STATUS_ERROR_NOT_FOUND;
        } else {
          ReceivedJob job;
          job.id = static_cast<int>(jobs_.size()) + 1;
          job.queue = queue;
          job.name = Text(request, "job-name");
          jobs_.push_back(job);
          ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", job.id);
        }
        break;
      case IPP_OP_SEND_DOCUMENT:
        if (refuseDocuments_ || jobId < 1 || jobId > static_cast<int>(jobs_.size())) {
          status = IPP_STATUS_ERROR_NOT_POSSIBLE;
        } else {
          ReceivedJob& job = jobs_[static_cast<std::size_t>(jobId - 1)];
          job.format = Text(request, "document-format");
          ipp_attribute_t* last = ippFindAttribute(request, "last-document", IPP_TAG_BOOLEAN);
          job.lastDocument = last != nullptr && ippGetBoolean(last, 0) != 0;
          job.data += body.substr(source.offset);
        }
        break;
      case IPP_OP_CANCEL_JOB:
        if (jobId >= 1 && jobId <= static_cast<int>(jobs_.size())) {
          jobs_[static_cast<std::size_t>(jobId - 1)].cancelled = true;
        }
        break;
      default:
        status = IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED;
    }
  }
  ippSetStatusCode(response, status);
  std::string out;
  ippWriteIO(&out, WriteTo, 1, nullptr, response);
  ippDelete(request);
  ippDelete(response);
  return out;
}

}  // namespace vortaq::print::testing
