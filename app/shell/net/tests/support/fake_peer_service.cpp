#include "support/fake_peer_service.h"

#include "net/http_client.h"
#include "shell/peer/requisicoes.h"
#include "shell/peer/texto_xml.h"

namespace vortaq::shell::testing {

namespace {

net::testing::FakeHttpResponse Xml(const std::string& resp) {
  net::testing::FakeHttpResponse r;
  r.headers = {{"Content-Type", "text/xml"}};
  r.body = "<wbx><resp>" + resp + "</resp></wbx>";
  return r;
}

std::string Status(bool ok) { return std::string("<status>") + (ok ? "OK" : "ERRO") + "</status>"; }

}  // namespace

FakePeerFileService::FakePeerFileService() {
  http_.SetHandler([this](const net::testing::RecordedRequest& r) { return Responde(r); });
}

void FakePeerFileService::PoeArquivo(const std::string& caminho, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  arquivos_[caminho] = bytes;
}

bool FakePeerFileService::Arquivo(const std::string& caminho, std::string& bytes) const {
  std::lock_guard lock(mutex_);
  const auto it = arquivos_.find(caminho);
  if (it == arquivos_.end()) return false;
  bytes = it->second;
  return true;
}

void FakePeerFileService::PoePasta(const std::string& pasta) {
  std::lock_guard lock(mutex_);
  pastas_.insert(pasta);
}

net::testing::FakeHttpResponse FakePeerFileService::Responde(
    const net::testing::RecordedRequest& pedido) {
  std::string texto = pedido.body;
  if (pedido.method == "GET") {
    const auto q = pedido.target.find('?');
    texto = q == std::string::npos ? "" : net::PercentDecode(pedido.target.substr(q + 1), true);
  }
  const std::string tipo = valor_do_elemento("tpreq", texto);
  const std::string pasta = valor_do_elemento("pasta", texto);
  const std::string arquivo = valor_do_elemento("arquivo", texto);
  const std::string caminho = pasta + "\\" + arquivo;
  if (tipo == "ATIVO") {
    return Xml(Status(true) + (anunciaPortaUpload ? "<portaupload>" + std::to_string(uploadPort) +
                                                        "</portaupload>"
                                                  : ""));
  }
  if (tipo == "PATH") {
    std::lock_guard lock(mutex_);
    return Xml(Status(pastas_.count(pasta) > 0));
  }
  if (tipo == "ENVIO") {
    PoeArquivo(caminho, valor_do_elemento("texto", texto));
    return Xml(Status(true));
  }
  if (tipo == "RECTXT") {
    std::string bytes;
    if (!Arquivo(caminho, bytes)) return Xml(Status(false));
    return Xml(Status(true) + "<texto>" + escapa_xml(bytes) + "</texto>");
  }
  if (tipo == "UPLOAD") {
    const std::string origem = valor_do_elemento("origem", texto);
    if (aoReceberUpload) return Xml(Status(aoReceberUpload(origem)));
    const std::string url = "http://127.0.0.1:" + std::to_string(uploadPort) + "/?" +
                            net::PercentEncode(requisicao_download("", origem));
    const net::HttpResult r = net::HttpClient().Get(url);
    if (!r.ok) return Xml(Status(false));
    PoeArquivo(caminho, r.body);
    return Xml(Status(true));
  }
  if (tipo == "DOWNLOAD") {
    std::string bytes;
    net::testing::FakeHttpResponse r;
    if (Arquivo(caminho, bytes)) r.body = bytes;
    else r.status = 404, r.reason = "Not Found";
    return r;
  }
  return Xml(Status(false));
}

}  // namespace vortaq::shell::testing
