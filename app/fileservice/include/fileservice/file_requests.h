// What the file service makes of one request: the six requests of the
// workstations' client (ATIVO, PATH, ENVIO, RECTXT, UPLOAD posted as the
// body; DOWNLOAD as the query of a GET), each an XML-like text
// "<wbx><req><tpreq>..</tpreq>..</req></wbx>" read with the client's own
// element reader.
//
// Replies: "<wbx><resp><status>OK</status>..</resp></wbx>" on success, with
// <texto> for RECTXT and, for ATIVO, <portaupload>: the port the
// workstations serve an upload's file on (the service's upload_port), so
// that one setting of the service moves every workstation's port. Any
// posted request that fails or cannot be used answers the status "FALHA".
// A DOWNLOAD answers the file's bytes; one of a well-formed path that names
// no file answers an empty body (the client reads it as "no file"); a GET
// it cannot use (no root or request tags, another request, a path outside
// the served folders) gets no reply at all.
//
// Requests and replies are UTF-8 with escaped values (shell/peer/texto_xml.h);
// a request that is not UTF-8 is read as the 8-bit code page, and an older
// client's plain 7-bit text reads as sent. Names reach the disk as UTF-8;
// a note's file holds the 8-bit code page, as the workstation's local twin
// writes it (a character the code page lacks is kept as "?").
//
// Nothing here runs anything: an upload's file is fetched only through the
// caller's fetch, which reaches the address the request came from.
#pragma once

#include <functional>
#include <string>

#include "fileservice/file_service_settings.h"
#include "fileservice/served_folders.h"

namespace vortaq::fileservice {

struct Outcome {
  enum class Kind { kReply, kFile, kNothing };
  Kind kind = Kind::kNothing;
  // The reply's body (kReply).
  std::string body;
  // The file to send (kFile).
  Descriptor file;
  long long size = 0;
  // One line for the log, and whether it is worth a warning (a refused
  // path, a malformed request).
  std::string summary;
  bool warn = false;
};

class FileRequests {
 public:
  // Writes the upload's file (named origem on the workstation) into fd;
  // false when it could not be had whole.
  using Fetch = std::function<bool(const std::string& origem, int fd)>;

  // folders and settings must outlive this object.
  FileRequests(const ServedFolders& folders, const FileServiceSettings& settings)
      : folders_(folders), settings_(settings) {}

  Outcome Post(const std::string& body, const Fetch& fetch) const;
  // target is the request line's target ("/?<percent-encoded request>").
  Outcome Get(const std::string& target) const;

 private:
  const ServedFolders& folders_;
  const FileServiceSettings& settings_;
};

// The request text holds the root and request tags.
bool RequestShaped(const std::string& text);

}  // namespace vortaq::fileservice
