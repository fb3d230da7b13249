// The texts of the peer file service and the look-up service: requests are
// one line "<wbx><req>" + children + "</req></wbx>", values untrimmed and
// escaped as texto_xml.h writes them; replies are "<wbx><resp>" with a
// status element, "OK" (exactly) meaning success.
#pragma once

#include <string>
#include <string_view>

namespace vortaq::shell {

// What every failed exchange reads as.
inline constexpr std::string_view kRespostaFalha = "<wbx><resp><status>FALHA</status></resp></wbx>";

std::string requisicao_ativo();
std::string requisicao_path(std::string_view pasta);
std::string requisicao_envio(std::string_view pasta, std::string_view arquivo,
                             std::string_view texto);
std::string requisicao_rectxt(std::string_view pasta, std::string_view arquivo);
std::string requisicao_upload(std::string_view pasta, std::string_view arquivo,
                              std::string_view origem);
std::string requisicao_download(std::string_view pasta, std::string_view arquivo);

// The UTF-8 text as the services' wires carry it: well-formed UTF-8, each
// malformed byte one "?" (so a service never takes the whole text for the
// 8-bit code page).
std::string texto_utf8(std::string_view utf8);

// A body (a reply, or a request the file service got) as an application
// text: kept when it is UTF-8, otherwise read as the 8-bit code page.
std::string texto_da_resposta(std::string_view corpo);

// The reply's status is exactly "OK".
bool status_ok(std::string_view resposta);

}  // namespace vortaq::shell
