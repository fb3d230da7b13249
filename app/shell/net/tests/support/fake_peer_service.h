// The peer file service, in the test's process on a loopback port, over
// FakeHttpServer (which records every request's raw bytes). Its folders are
// a map from "pasta\arquivo" to the file's bytes; values are read and
// written escaped, as the real service does. UPLOAD fetches origem back
// from the client's one-request server on uploadPort with a DOWNLOAD
// request, as the real service does; DOWNLOAD (a GET whose query is the
// request) answers the stored bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "support/fake_http_server.h"

namespace vortaq::shell::testing {

class FakePeerFileService {
 public:
  FakePeerFileService();

  net::testing::FakeHttpServer& http() { return http_; }
  std::uint16_t port() const { return http_.port(); }

  // Where UPLOAD fetches from.
  std::uint16_t uploadPort = 0;
  // When set, ATIVO names uploadPort as the workstations' upload port.
  bool anunciaPortaUpload = false;
  // When set, UPLOAD calls it instead of fetching (with the request's
  // origem), and answers OK when it returns true.
  std::function<bool(const std::string& origem)> aoReceberUpload;

  void PoeArquivo(const std::string& caminho, const std::string& bytes);
  bool Arquivo(const std::string& caminho, std::string& bytes) const;
  void PoePasta(const std::string& pasta);

 private:
  net::testing::FakeHttpResponse Responde(const net::testing::RecordedRequest& pedido);

  mutable std::mutex mutex_;
  std::map<std::string, std::string> arquivos_;
  std::set<std::string> pastas_;
  net::testing::FakeHttpServer http_;
};

}  // namespace vortaq::shell::testing
