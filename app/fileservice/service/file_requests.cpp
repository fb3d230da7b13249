#include "fileservice/file_requests.h"

#include <unistd.h>

#include <cerrno>

#include "fileservice/log_gate.h"
#include "library/text/code_page.h"
#include "net/http_client.h"
#include "shell/peer/requisicoes.h"
#include "shell/peer/texto_xml.h"

namespace vortaq::fileservice {

namespace {

std::string Resposta(bool ok, const std::string& more = {}) {
  return std::string("<wbx><resp><status>") + (ok ? "OK" : "FALHA") + "</status>" + more +
         "</resp></wbx>";
}

Outcome Answer(bool ok, std::string summary, bool warn = false, const std::string& more = {}) {
  Outcome o;
  o.kind = Outcome::Kind::kReply;
  o.body = Resposta(ok, more);
  o.summary = std::move(summary) + (ok ? ": OK" : ": FALHA");
  o.warn = warn;
  return o;
}

const char* ReachText(Reach r) {
  switch (r) {
    case Reach::kOk:
      return "";
    case Reach::kMissing:
      return " (not found)";
    case Reach::kRefused:
      return " (refused: outside the served folders or not a plain path)";
    case Reach::kTooLarge:
      return " (too large)";
    case Reach::kNoSpace:
      return " (refused: the disk's free space is below min_free_disk)";
  }
  return "";
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool RequestShaped(const std::string& text) {
  for (const char* tag : {"<wbx>", "</wbx>", "<req>", "</req>"}) {
    if (text.find(tag) == std::string::npos) return false;
  }
  return true;
}

Outcome FileRequests::Post(const std::string& posted, const Fetch& fetch) const {
  const std::string body = shell::texto_da_resposta(posted);
  if (!RequestShaped(body)) return Answer(false, "POST without a request", true);
  const std::string tipo = shell::valor_do_elemento("tpreq", body);
  const std::string pasta = shell::valor_do_elemento("pasta", body);
  const std::string arquivo = shell::valor_do_elemento("arquivo", body);
  // What a peer sent reaches the log cut short.
  const std::string onde =
      Clipped(tipo, 32) + " " + Clipped(pasta) + (arquivo.empty() ? "" : " " + Clipped(arquivo));
  if (tipo == "ATIVO") {
    return Answer(true, "ATIVO", false,
                  "<portaupload>" + std::to_string(settings_.uploadPort) + "</portaupload>");
  }
  if (tipo == "PATH") {
    Descriptor folder;
    const Reach r = folders_.OpenFolder(pasta, folder);
    return Answer(r == Reach::kOk, onde + ReachText(r), r == Reach::kRefused);
  }
  if (tipo == "ENVIO") {
    // Kept as the workstation's local twin keeps a note, so a folder reads
    // the same whichever way it was written.
    const std::string texto = Utf8ToAnsi(shell::valor_do_elemento("texto", body));
    const Reach r = folders_.WriteFile(pasta, arquivo, [&](int fd) { return WriteAll(fd, texto); });
    return Answer(r == Reach::kOk, onde + ReachText(r),
                  r == Reach::kRefused || r == Reach::kNoSpace);
  }
  if (tipo == "RECTXT") {
    std::string texto;
    const Reach r = folders_.ReadFile(pasta, arquivo, settings_.maxRequest, texto);
    if (r != Reach::kOk) return Answer(false, onde + ReachText(r), r == Reach::kRefused);
    return Answer(true, onde, false, "<texto>" + shell::escapa_xml(AnsiToUtf8(texto)) + "</texto>");
  }
  if (tipo == "UPLOAD") {
    const std::string origem = shell::valor_do_elemento("origem", body);
    if (origem.empty() || origem.size() > 4096) return Answer(false, onde + " (no origin)", true);
    bool called = false;
    bool fetched = false;
    const Reach r = folders_.WriteFile(pasta, arquivo, [&](int fd) {
      called = true;
      fetched = fetch && fetch(origem, fd);
      return fetched;
    });
    std::string why = ReachText(r);
    if (called && !fetched) why = " (the workstation's file could not be fetched)";
    return Answer(r == Reach::kOk, onde + why,
                  (r == Reach::kRefused && !called) || r == Reach::kNoSpace);
  }
  return Answer(false, "POST of an unknown request \"" + Clipped(tipo, 32) + "\"", true);
}

Outcome FileRequests::Get(const std::string& target) const {
  Outcome o;
  const auto question = target.find('?');
  const std::string texto = shell::texto_da_resposta(
      question == std::string::npos ? "" : net::PercentDecode(target.substr(question + 1), true));
  if (!RequestShaped(texto) || shell::valor_do_elemento("tpreq", texto) != "DOWNLOAD") {
    o.summary = "GET without a DOWNLOAD request: no reply";
    o.warn = true;
    return o;
  }
  const std::string pasta = shell::valor_do_elemento("pasta", texto);
  const std::string arquivo = shell::valor_do_elemento("arquivo", texto);
  const std::string onde = "DOWNLOAD " + Clipped(pasta) + " " + Clipped(arquivo);
  const Reach r = folders_.OpenFile(pasta, arquivo, o.file, o.size);
  if (r == Reach::kOk) {
    o.kind = Outcome::Kind::kFile;
    o.summary = onde + ": " + std::to_string(o.size) + " bytes";
  } else if (r == Reach::kMissing) {
    o.kind = Outcome::Kind::kReply;
    o.summary = onde + ReachText(r);
  } else {
    o.summary = onde + ReachText(r) + ": no reply";
    o.warn = true;
  }
  return o;
}

}  // namespace vortaq::fileservice
