// Raw jobs through libcups (Create-Job, then one document of the RAW format)
// and raw writes to files and devices.
#include "print/raw_printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vortaq::print {

namespace {

RawPrintResult Result(RawPrintStatus status, std::string error = {}) {
  RawPrintResult r;
  r.status = status;
  r.error = std::move(error);
  return r;
}

RawPrintResult WritePath(const std::string& path, std::string_view bytes) {
  // A device or a pipe is written as it is; anything else is a file made
  // anew.
  struct stat info {};
  const bool special = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
  if (special && S_ISDIR(info.st_mode)) {
    return Result(RawPrintStatus::kNotFound, path + " is a folder");
  }
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (special ? 0 : O_CREAT | O_TRUNC);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return Result(RawPrintStatus::kNotFound, path + ": " + std::strerror(errno));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      return Result(RawPrintStatus::kFailed, path + ": " + std::strerror(saved));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return Result(RawPrintStatus::kFailed, path + ": " + std::strerror(errno));
  return Result(RawPrintStatus::kPrinted);
}

struct HttpCloser {
  void operator()(http_t* h) const { httpClose(h); }
};

int CreateJob(http_t* http, const std::string& queue, const std::string& jobName) {
  const std::string resource = "/printers/" + queue;
  char uri[HTTP_MAX_URI];
  if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
                       ippPort(), "/printers/%s", queue.c_str()) != HTTP_URI_STATUS_OK) {
    return 0;
  }
  ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
  ipp_t* response = cupsDoRequest(http, request, resource.c_str());
  int job = 0;
  if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
    if (ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
      job = ippGetInteger(id, 0);
    }
  }
  ippDelete(response);
  return job;
}

RawPrintResult PrintToQueue(const std::string& queue, const std::string& jobName,
                            std::string_view bytes, const RawPrintOptions& options) {
  if (queue.empty()) return Result(RawPrintStatus::kNotFound, "no printer named");
  const std::string server = options.cupsServer.empty() ? cupsServer() : options.cupsServer;
  // "host:port" or a socket path, as CUPS_SERVER is written.
  std::string host = server;
  int port = ippPort();
  if (!host.empty() && host.front() != '/') {
    const auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(':') == colon) {
      port = std::atoi(host.c_str() + colon + 1);
      host.resize(colon);
    }
  }
  std::unique_ptr<http_t, HttpCloser> http(
      httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                   30000, nullptr));
  if (!http) return Result(RawPrintStatus::kNotFound, "the print scheduler cannot be reached");

  // Create-Job fails for a queue the scheduler does not have: that is the
  // printer that cannot be opened. (Asked directly: libcups's own lookup of a
  // name it does not know browses the network for printers.)
  const int job = CreateJob(http.get(), queue, jobName);
  if (job == 0) return Result(RawPrintStatus::kNotFound, cupsLastErrorString());

  RawPrintResult result = Result(RawPrintStatus::kPrinted);
  result.jobId = job;
  if (cupsStartDocument(http.get(), queue.c_str(), job, jobName.c_str(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    cupsCancelJob2(http.get(), queue.c_str(), job, 0);
    result.status = RawPrintStatus::kFailed;
    result.error = cupsLastErrorString();
    return result;
  }
  if (!bytes.empty() &&
      cupsWriteRequestData(http.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(http.get(), queue.c_str());
    cupsCancelJob2(http.get(), queue.c_str(), job, 0);
    result.status = RawPrintStatus::kFailed;
    // Built, then moved in: GCC 12 misreads a literal assigned to the
    // result's text (-Warray-bounds).
    result.error = std::string("the job's data could not be sent");
    return result;
  }
  if (cupsFinishDocument(http.get(), queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    result.status = RawPrintStatus::kFailed;
    result.error = cupsLastErrorString();
    // A job left without its document would wait in the queue.
    cupsCancelJob2(http.get(), queue.c_str(), job, 0);
  }
  return result;
}

}  // namespace

RawTarget RawTarget::FromSetting(const std::string& setting) {
  RawTarget target;
  target.kind = setting.find('/') != std::string::npos ? Kind::kPath : Kind::kQueue;
  target.name = setting;
  return target;
}

RawPrintResult PrintRaw(const RawTarget& target, const std::string& jobName,
                        std::string_view bytes, const RawPrintOptions& options) {
  try {
    if (target.kind == RawTarget::Kind::kPath) {
      if (target.name.empty()) return Result(RawPrintStatus::kNotFound, "no path named");
      return WritePath(target.name, bytes);
    }
    return PrintToQueue(target.name, jobName, bytes, options);
  } catch (const std::exception& e) {
    return Result(RawPrintStatus::kFailed, e.what());
  }
}

}  // namespace vortaq::print
