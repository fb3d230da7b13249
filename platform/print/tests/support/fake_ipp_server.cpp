// The in-process IPP fake: HTTP/1.1 framing by hand (Content-Length or
// chunked bodies, "100 Continue"), IPP messages through libcups's own
// reader and writer.
#include "support/fake_ipp_server.h"

#include <cups/cups.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace vortaq::print::testing {

namespace {

// A read position in a request body that it does not own. After ippReadIO has consumed the IPP
// message, offset marks where the document's bytes begin, which Handle relies on for
// Send-Document.
struct Source {
  const std::string* bytes;
  std::size_t offset;
};

// The read callback for ippReadIO. It hands out at most what is left, so at the end of the body it
// returns 0, and offset never passes the body's size.
ssize_t ReadFrom(void* context, ipp_uchar_t* buffer, size_t size) {
  auto* s = static_cast<Source*>(context);
  const std::size_t n = std::min(size, s->bytes->size() - s->offset);
  std::memcpy(buffer, s->bytes->data() + s->offset, n);
  s->offset += n;
  return static_cast<ssize_t>(n);
}

// The write callback for ippWriteIO: context is the std::string that collects the reply. It takes
// everything offered, so there are no partial writes.
ssize_t WriteTo(void* context, ipp_uchar_t* buffer, size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), size);
  return static_cast<ssize_t>(size);
}

std::string Text(ipp_t* ipp, const char* name) {
  // IPP_TAG_ZERO matches an attribute of any type, so names and MIME types are found alike. A
  // missing attribute or one without a string value becomes an empty string.
  ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  const char* value = a == nullptr ? nullptr : ippGetString(a, 0, nullptr);
  return value == nullptr ? std::string() : value;
}

}  // namespace

// The handler captures this and may run as soon as server_ exists. Members are built in
// declaration order, so the queues, the mutex and the job list are ready by then.
FakeIppServer::FakeIppServer(std::set<std::string> queues)
    : queues_(std::move(queues)),
      server_("the fake print scheduler",
              [this](vortaq::testing::LoopbackConnection& c) { Serve(c); }) {}

FakeIppServer::~FakeIppServer() = default;

std::string FakeIppServer::server() const { return "127.0.0.1:" + std::to_string(server_.port()); }

void FakeIppServer::RefuseDocuments() {
  std::lock_guard lock(mutex_);
  refuseDocuments_ = true;
}

// Returns a copy made under the lock, so a test can examine it while the server goes on handling
// requests.
std::vector<ReceivedJob> FakeIppServer::Jobs() const {
  std::lock_guard lock(mutex_);
  return jobs_;
}

// Serves requests on one connection until a read fails. Each body must be consumed exactly, or its
// remains would be taken for the next request line.
void FakeIppServer::Serve(vortaq::testing::LoopbackConnection& c) {
  std::string line;
  while (c.Line(line)) {
    if (line.empty()) continue;
    const auto sp1 = line.find(' ');
    const auto sp2 = line.find(' ', sp1 + 1);
    // For "POST /printers/Caixa HTTP/1.1" the spaces are at 4 and 20, so this takes 15 characters
    // from 5: "/printers/Caixa".
    const std::string resource = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::map<std::string, std::string> headers;
    while (c.Line(line) && !line.empty()) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      // Header names ignore case in HTTP, so they are stored in lower case for the lookups below.
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      headers[name] = value;
    }
    // Must go out before the body is read: a client that sent Expect may hold the body back until
    // it sees this answer.
    if (headers.count("expect") != 0) c.Send("HTTP/1.1 100 Continue\r\n\r\n");
    std::string body;
    if (headers["transfer-encoding"] == "chunked") {
      for (;;) {
        if (!c.Line(line)) return;
        // Chunk sizes are hexadecimal: "1f4" is 500 bytes.
        const std::size_t size = std::strtoul(line.c_str(), nullptr, 16);
        if (size == 0) {
          // After the zero chunk come optional trailer lines and a blank line; they are read away
          // so that the next request starts cleanly.
          while (c.Line(line) && !line.empty()) {
          }
          break;
        }
        // The extra Line takes the line break that closes the chunk. Left unread, it would parse
        // as size 0 and end the body early.
        if (!c.Bytes(size, body) || !c.Line(line)) return;
      }
    } else if (!c.Bytes(std::strtoul(headers["content-length"].c_str(), nullptr, 10), body)) {
      return;
    }
    const std::string reply = Handle(resource, body);
    // HTTP always says 200, even for a refused operation: the failure travels as the IPP status
    // inside the reply.
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(reply.size()) + "\r\n\r\n" + reply);
  }
}

std::string FakeIppServer::Handle(const std::string& resource, const std::string& body) {
  Source source{&body, 0};
  ipp_t* request = ippNew();
  ippReadIO(&source, ReadFrom, 1, nullptr, request);
  // Built from the request that was just read, because the response must carry its request id.
  ipp_t* response = ippNewResponse(request);
  const std::string queue =
      resource.rfind("/printers/", 0) == 0 ? resource.substr(10) : std::string();
  ipp_attribute_t* jobIdAttribute = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
  // A missing job-id becomes 0, which the range checks below reject because ids start at 1.
  const int jobId = jobIdAttribute == nullptr ? 0 : ippGetInteger(jobIdAttribute, 0);
  ipp_status_t status = IPP_STATUS_OK;
  {
    // Guards the job list and the refusal flag against the test's thread; encoding the reply needs
    // no lock.
    std::lock_guard lock(mutex_);
    switch (ippGetOperation(request)) {
      case IPP_OP_CREATE_JOB:
        if (queues_.count(queue) == 0) {
          status = IPP_STATUS_ERROR_NOT_FOUND;
        } else {
          ReceivedJob job;
          // Jobs are never removed, so ids run 1, 2, 3 and job n sits at index n - 1, which the
          // other operations rely on.
          job.id = static_cast<int>(jobs_.size()) + 1;
          job.queue = queue;
          job.name = Text(request, "job-name");
          jobs_.push_back(job);
          ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", job.id);
        }
        break;
      case IPP_OP_SEND_DOCUMENT:
        // A refusal leaves the job recorded without data, so a test can see whether it is
        // cancelled afterwards.
        if (refuseDocuments_ || jobId < 1 || jobId > static_cast<int>(jobs_.size())) {
          status = IPP_STATUS_ERROR_NOT_POSSIBLE;
        } else {
          ReceivedJob& job = jobs_[static_cast<std::size_t>(jobId - 1)];
          job.format = Text(request, "document-format");
          ipp_attribute_t* last = ippFindAttribute(request, "last-document", IPP_TAG_BOOLEAN);
          job.lastDocument = last != nullptr && ippGetBoolean(last, 0) != 0;
          // Everything after the IPP message is the document. It is appended, so several documents
          // for one job add up in order.
          job.data += body.substr(source.offset);
        }
        break;
      case IPP_OP_CANCEL_JOB:
        // An unknown id changes nothing and is still answered with OK.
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
  // Both messages belong to this function and are freed once the reply has been copied into out.
  ippDelete(request);
  ippDelete(response);
  return out;
}

}  // namespace vortaq::print::testing
