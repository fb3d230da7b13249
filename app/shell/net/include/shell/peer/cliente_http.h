// The settings of the HTTP clients of the outside services.
#pragma once

#include "net/http_client.h"

namespace vortaq::shell {

// The client of the peer file service and the look-up service: 5000 ms to
// connect and 5000 ms of silence at most, Accept "text/html, */*", a
// browser's User-Agent, Content-Type "application/x-www-form-urlencoded",
// redirects followed.
net::HttpSettings configuracao_cliente_http();
net::HttpClient cria_cliente_http();

// The client of baixa_arquivo_http: its own User-Agent, redirects not
// followed, the same time-outs.
net::HttpSettings configuracao_baixa_http();

}  // namespace vortaq::shell
