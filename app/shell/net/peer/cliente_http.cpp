#include "shell/peer/cliente_http.h"

namespace vortaq::shell {

net::HttpSettings configuracao_cliente_http() {
  net::HttpSettings s;
  s.connectTimeoutMs = 5000;
  s.readTimeoutMs = 5000;
  s.followRedirects = true;
  s.userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
  s.headers = {"Accept: text/html, */*", "Content-Type: application/x-www-form-urlencoded"};
  return s;
}

net::HttpClient cria_cliente_http() { return net::HttpClient(configuracao_cliente_http()); }

net::HttpSettings configuracao_baixa_http() {
  net::HttpSettings s;
  s.connectTimeoutMs = 5000;
  s.readTimeoutMs = 5000;
  s.followRedirects = false;
  s.userAgent = "Mozilla/4.0, Indy Library (Windows; en-US)";
  return s;
}

}  // namespace vortaq::shell
