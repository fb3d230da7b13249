#include "shell/peer/servidor_upload.h"

#include "shell/peer/texto_xml.h"
#include "shell/peer/valor_da_tag.h"

namespace vortaq::shell {

namespace {

std::string ComBarras(std::string caminho) {
  for (char& c : caminho) {
    if (c == '\\') c = '/';
  }
  return caminho;
}

}  // namespace

std::string arquivo_do_pedido(const net::ServedRequest& pedido, const std::string& origem,
                              const std::string& raiz) {
  std::string linhas;
  for (const auto& parametro : pedido.params) linhas.append(parametro).append("\n");
  for (const char* marca : {"<wbx>", "</wbx>", "<req>", "</req>"}) {
    if (linhas.find(marca) == std::string::npos) return {};
  }
  if (valor_da_tag("tpreq", linhas) != "DOWNLOAD") return {};
  const std::string arquivo = ComBarras(valor_do_elemento("arquivo", linhas));
  if (arquivo.empty() || arquivo != ComBarras(origem)) return {};
  // The policy of the server checks the rest on the real path: no "..",
  // nothing outside the root, links included.
  std::string dentro = ComBarras(raiz);
  while (dentro.size() > 1 && dentro.back() == '/') dentro.pop_back();
  dentro += '/';
  if (arquivo.size() <= dentro.size() || arquivo.compare(0, dentro.size(), dentro) != 0) return {};
  return arquivo.substr(dentro.size());
}

bool ServidorUpload::Inicia(std::uint16_t porta, const std::string& peer,
                            const std::string& origem, const std::string& raiz,
                            std::string* erro) {
  net::OneRequestServerOptions opcoes;
  opcoes.port = porta;
  // Only the peer the upload was posted to may fetch; an empty address
  // would let anyone in, so it refuses everyone instead.
  opcoes.allowedPeer = peer.empty() ? std::string("0.0.0.0") : peer;
  opcoes.policy.rootFolder = raiz;
  return servidor_.Start(
      opcoes,
      [origem, raiz](const net::ServedRequest& pedido) {
        return arquivo_do_pedido(pedido, origem, raiz);
      },
      erro);
}

}  // namespace vortaq::shell
