/*
 * Fetches a URL into a local file and builds the image loading on top of it: the picture is first
 * downloaded to a temporary file in the given folder, then decoded as JPEG. The two address
 * functions pass straight through to the net library.
 */
#include "shell/web/rede.h"

#include <filesystem>
#include <system_error>

#include "net/host_address.h"
#include "net/http_client.h"
#include "shell/peer/cliente_http.h"

namespace vortaq::shell {

namespace fs = std::filesystem;

bool baixa_arquivo_http(const std::string& endereco, const std::string& caminho) {
  std::error_code erro;
  // With the old file gone, a file found after the fetch can only come from this fetch.
  if (fs::exists(caminho, erro)) fs::remove(caminho, erro);
  const net::HttpResult r = net::HttpClient(configuracao_baixa_http()).GetToFile(endereco, caminho);
  if (!fs::exists(caminho, erro)) return false;  // it could not be created
  const auto tamanho = fs::file_size(caminho, erro);
  // The error check matters because file_size returns the largest possible value on failure, which
  // would pass the size test.
  if (r.ok && !erro && tamanho > 0) return true;
  // A failed fetch leaves nothing half-received behind either.
  fs::remove(caminho, erro);
  return false;
}

QImage carrega_imagem_url(const std::string& endereco, const std::string& pasta) {
  QImage imagem;
  if (endereco.empty()) return imagem;
  const std::string caminho = (pasta.empty() ? std::string(".") : pasta) + "/imagem.tmp";
  if (baixa_arquivo_http(endereco, caminho)) {
    if (!imagem.load(QString::fromStdString(caminho), "JPEG")) imagem = QImage();
  }
  return imagem;
}

std::string ip_do_host(const std::string& host) { return net::IpOfHost(host); }

std::string ip_local() { return net::LocalIp(); }

}  // namespace vortaq::shell
