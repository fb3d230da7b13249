// The network helpers of the windows: a file or a picture fetched from an
// address, and the IPv4 addresses of hosts and of this machine.
#pragma once

#include <QImage>
#include <string>

namespace vortaq::shell {

// Deletes the file at caminho when there is one, creates it (false when it
// cannot be) and GETs endereco into it, with the User-Agent "Mozilla/4.0,
// Indy Library (Windows; en-US)" and no redirects followed. True when bytes
// were received; a failed request is false, and a file left empty is
// deleted (false).
bool baixa_arquivo_http(const std::string& endereco, const std::string& caminho);

// The JPEG picture at endereco, fetched into "imagem.tmp" of pasta; an empty
// picture when the address is empty, the fetch fails or the bytes are not a
// JPEG.
QImage carrega_imagem_url(const std::string& endereco, const std::string& pasta);

// The first IPv4 address of the host as "a.b.c.d"; an empty name is this
// machine's own host name; an unknown host gives the empty text.
std::string ip_do_host(const std::string& host);

// The first IPv4 address of this machine that is not a loopback address.
std::string ip_local();

}  // namespace vortaq::shell
