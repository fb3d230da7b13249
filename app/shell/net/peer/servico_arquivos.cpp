#include "shell/peer/servico_arquivos.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "net/http_client.h"
#include "shell/peer/arquivos_texto.h"
#include "shell/peer/cliente_http.h"
#include "shell/peer/requisicoes.h"
#include "shell/peer/texto_xml.h"
#include "shell/peer/valor_da_tag.h"
#include "shell/web/rede.h"

namespace vortaq::shell {

namespace fs = std::filesystem;

namespace {

std::string Junta(const std::string& pasta, const std::string& arquivo) {
  std::string caminho = caminho_local(pasta);
  if (!caminho.empty() && caminho.back() != '/') caminho += '/';
  return caminho + caminho_local(arquivo);
}

// The file's own name, whatever folders the caller put before it.
std::string NomeProprio(const std::string& arquivo) {
  const auto barra = arquivo.find_last_of("/\\");
  return barra == std::string::npos ? arquivo : arquivo.substr(barra + 1);
}

bool Copia(const std::string& de, const std::string& para) {
  std::error_code erro;
  if (!fs::is_regular_file(de, erro)) return false;
  return fs::copy_file(de, para, fs::copy_options::overwrite_existing, erro) && !erro;
}

bool TemPontoPonto(const fs::path& caminho) {
  for (const auto& parte : caminho) {
    if (parte == "..") return true;
  }
  return false;
}

// origem as written lies inside raiz, with no ".." and no link out of it:
// the upload's server may then offer it as it is.
bool ServivelComoEsta(const std::string& origem, const std::string& raiz) {
  const fs::path caminho(origem);
  if (!caminho.is_absolute() || TemPontoPonto(caminho)) return false;
  std::string dentro = raiz;
  while (dentro.size() > 1 && dentro.back() == '/') dentro.pop_back();
  dentro += '/';
  if (origem.compare(0, dentro.size(), dentro) != 0) return false;
  std::error_code erro;
  const fs::path real = fs::canonical(caminho, erro);
  if (erro) return false;
  const fs::path raizReal = fs::canonical(raiz, erro);
  if (erro) return false;
  const std::string r = raizReal.string() + "/";
  return real.string().compare(0, r.size(), r) == 0;
}

// A copy of an upload's file in the temp folder, removed when it goes.
class CopiaTemporaria {
 public:
  ~CopiaTemporaria() {
    if (!caminho_.empty()) {
      std::error_code erro;
      fs::remove(caminho_, erro);
    }
  }
  bool Faz(const std::string& origem, const std::string& pastaTemp) {
    static std::atomic<unsigned> contador{0};
    std::error_code erro;
    fs::create_directories(pastaTemp, erro);
    const std::string destino = pastaTemp + "/upload-" + std::to_string(::getpid()) + "-" +
                                std::to_string(++contador) + "-" + NomeProprio(origem);
    if (!Copia(origem, destino)) return false;
    caminho_ = destino;
    return true;
  }
  const std::string& caminho() const { return caminho_; }

 private:
  std::string caminho_;
};

}  // namespace

ServicoArquivos::ServicoArquivos(const AmbienteArquivos& ambiente) : ambiente_(ambiente) {}

std::string ServicoArquivos::url_servidor() const {
  return "http://" + ip_do_host(ambiente_.hostserver()) + ":" +
         std::to_string(ambiente_.portas().arquivos);
}

std::string ServicoArquivos::requisicao_servidor_arquivos(const std::string& requisicao) const {
  const net::HttpResult r = cria_cliente_http().Post(url_servidor(), texto_utf8(requisicao));
  if (!r.ok) return std::string(kRespostaFalha);
  return texto_da_resposta(r.body);
}

bool ServicoArquivos::servidor_ativo() const {
  if (!ambiente_.sessao_remota()) return true;
  const std::string resposta = requisicao_servidor_arquivos(requisicao_ativo());
  if (!status_ok(resposta)) return false;
  const std::string porta = valor_da_tag("portaupload", resposta);
  int numero = 0;
  const char* fim = porta.data() + porta.size();
  const auto [p, erro] = std::from_chars(porta.data(), fim, numero);
  if (!porta.empty() && erro == std::errc() && p == fim && numero >= 1 && numero <= 65535)
    porta_anunciada_ = static_cast<std::uint16_t>(numero);
  return true;
}

std::uint16_t ServicoArquivos::porta_upload() const {
  const std::uint16_t anunciada = porta_anunciada_;
  return anunciada != 0 ? anunciada : ambiente_.portas().upload;
}

bool ServicoArquivos::pasta_existe_servidor(const std::string& pasta) const {
  if (!ambiente_.sessao_remota()) {
    std::error_code erro;
    return fs::is_directory(caminho_local(pasta), erro);
  }
  return status_ok(requisicao_servidor_arquivos(requisicao_path(pasta)));
}

bool ServicoArquivos::grava_texto_servidor(const std::string& texto, const std::string& pasta,
                                           const std::string& arquivo) const {
  if (!ambiente_.sessao_remota()) return salva_texto_arquivo(texto, Junta(pasta, arquivo));
  return status_ok(requisicao_servidor_arquivos(requisicao_envio(pasta, arquivo, texto)));
}

void ServicoArquivos::le_texto_servidor(const std::string& pasta, const std::string& arquivo,
                                        std::string& texto) const {
  texto.clear();
  if (!ambiente_.sessao_remota()) {
    texto = le_texto_arquivo(Junta(pasta, arquivo));
    return;
  }
  const std::string resposta = requisicao_servidor_arquivos(requisicao_rectxt(pasta, arquivo));
  if (status_ok(resposta)) texto = valor_do_elemento("texto", resposta);
}

bool ServicoArquivos::envia_arquivo_servidor(const std::string& pasta, const std::string& arquivo,
                                             const std::string& origem) {
  if (!ambiente_.sessao_remota()) return Copia(caminho_local(origem), Junta(pasta, arquivo));

  // The peer is told an absolute path; the server offers nothing outside
  // the program's folder.
  std::string raiz = fs::absolute(caminho_local(ambiente_.pasta_trabalho())).lexically_normal();
  while (raiz.size() > 1 && raiz.back() == '/') raiz.pop_back();
  std::string oferecido = caminho_local(origem);
  CopiaTemporaria copia;
  if (!ServivelComoEsta(oferecido, raiz)) {
    if (!copia.Faz(oferecido, raiz + "/temp")) return false;
    oferecido = copia.caminho();
  }
  const std::string peer = ip_do_host(ambiente_.hostserver());
  if (peer.empty()) return false;
  if (!upload_.Inicia(porta_upload(), peer, oferecido, raiz)) return false;
  const std::string resposta =
      requisicao_servidor_arquivos(requisicao_upload(pasta, arquivo, oferecido));
  // A peer that never called back must not leave the server waiting.
  upload_.Para();
  return status_ok(resposta);
}

bool ServicoArquivos::recebe_arquivo_servidor(const std::string& pasta,
                                              const std::string& arquivo) const {
  const std::string nome = NomeProprio(caminho_local(arquivo));
  if (nome.empty() || nome == "." || nome == "..") return false;
  std::error_code erro;
  fs::create_directories(pasta_temp(), erro);
  const std::string destino = pasta_temp() + "/" + nome;
  if (!ambiente_.sessao_remota()) return Copia(Junta(pasta, arquivo), destino);

  const std::string url =
      url_servidor() + "?" + net::PercentEncode(texto_utf8(requisicao_download(pasta, arquivo)));
  const net::HttpResult r = cria_cliente_http().GetToFile(url, destino);
  if (!r.ok) throw EFalhaDownload(r.error);
  const auto tamanho = fs::file_size(destino, erro);
  if (!erro && tamanho > 0) return true;
  fs::remove(destino, erro);
  return false;
}

std::string ServicoArquivos::pasta_dados() const {
  std::string pasta =
      ambiente_.sessao_remota() ? ambiente_.dados() : caminho_local(ambiente_.pasta_dbdados());
  return pasta.empty() ? ambiente_.pasta_dados_padrao() : pasta;
}

std::string ServicoArquivos::pasta_temp() const {
  std::string pasta = caminho_local(ambiente_.pasta_trabalho());
  if (!pasta.empty() && pasta.back() != '/') pasta += '/';
  return pasta + "temp";
}

}  // namespace vortaq::shell
