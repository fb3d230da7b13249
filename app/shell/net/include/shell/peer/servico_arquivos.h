// The client of the peer file service, each routine with its local twin.
//
// When the main session is remote, the shop's folders are on the server's
// machine and every routine is a request to the peer file service on port
// 12003 (PortasServicos::arquivos) of ip_do_host(hostserver), the address
// read anew for each request; otherwise each is done directly on this
// machine's folders. Paths sent to the peer stay as the caller built them
// ("\os" and all); local paths are read with "/" for every "\".
//
// Texts and names travel as UTF-8 with their values escaped (texto_xml.h),
// so accents, "<", "&" and "</texto>" in a note come back as written.
//
// Posted requests never raise: any failure (no connection within 5 s, 5 s
// of silence, an HTTP error status, a port for uploads that cannot be bound)
// reads as kRespostaFalha, so the routine gives false (or an empty text).
// Only the download raises its transfer's failure, as EFalhaDownload.
//
// The port of the upload's one-request server is the one the service named
// in its last reply to ATIVO (<portaupload>, its own setting, so that one
// setting of the service moves every workstation off the privileged port
// 80), else PortasServicos::upload. The main window's activation asks ATIVO
// before any upload, so an upload itself never asks.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "shell/peer/ambiente.h"
#include "shell/peer/servidor_upload.h"

namespace vortaq::shell {

class EFalhaDownload : public std::runtime_error {
 public:
  explicit EFalhaDownload(const std::string& message) : std::runtime_error(message) {}
};

class ServicoArquivos {
 public:
  // ambiente must outlive the service.
  explicit ServicoArquivos(const AmbienteArquivos& ambiente);

  // Posts one request text (sent as UTF-8) and gives the reply text, or
  // kRespostaFalha.
  std::string requisicao_servidor_arquivos(const std::string& requisicao) const;

  // Local: true without any traffic. Remote: ATIVO answered "OK"; the
  // upload port it names is kept for the uploads.
  bool servidor_ativo() const;
  // Local: the folder exists. Remote: PATH answered "OK".
  bool pasta_existe_servidor(const std::string& pasta) const;
  // Local: salva_texto_arquivo into pasta/arquivo. Remote: ENVIO.
  bool grava_texto_servidor(const std::string& texto, const std::string& pasta,
                            const std::string& arquivo) const;
  // texto is cleared first. Local: le_texto_arquivo of pasta/arquivo, empty
  // when it does not exist. Remote: RECTXT's texto, decoded, when the
  // status is "OK".
  void le_texto_servidor(const std::string& pasta, const std::string& arquivo,
                         std::string& texto) const;
  // Local: copies origem to pasta/arquivo, replacing it. Remote: starts the
  // upload's one-request server on porta_upload() (a file outside the
  // program's folder is offered through a copy in its temp folder), posts
  // UPLOAD and stops the server when the POST returns, whatever happened.
  bool envia_arquivo_servidor(const std::string& pasta, const std::string& arquivo,
                              const std::string& origem);
  // The file arrives under its own name in the temp folder of the working
  // folder. Local: a copy of pasta/arquivo, replacing it. Remote: a GET of
  // DOWNLOAD (the request percent-encoded as the query) written into it;
  // true when the file then holds bytes, an empty file being deleted. A
  // failed transfer raises EFalhaDownload and leaves the file behind.
  bool recebe_arquivo_servidor(const std::string& pasta, const std::string& arquivo) const;

  // Remote: "dados" of "path"; local: the folder of the main database; when
  // empty, the default data folder.
  std::string pasta_dados() const;

  // The temp folder downloads land in.
  std::string pasta_temp() const;
  // The upload's server still waits for its request (never after
  // envia_arquivo_servidor has returned).
  bool servidor_upload_ativo() const { return upload_.Ativo(); }
  // Where the upload's server listens: the port the service named, else
  // the environment's.
  std::uint16_t porta_upload() const;

 private:
  std::string url_servidor() const;

  const AmbienteArquivos& ambiente_;
  ServidorUpload upload_;
  // Named by the service's reply to ATIVO; 0 while none was.
  mutable std::atomic<std::uint16_t> porta_anunciada_{0};
};

}  // namespace vortaq::shell
