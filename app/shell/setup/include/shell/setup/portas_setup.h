// PortasSetup: what the setup windows need of the rest of the program, and
// abre_utilitarios, the way the main window opens the utilities window.
//
// The windows that live elsewhere (closed orders, receipt and list reports,
// revisions list) come in as functions; one not given shows a notice that
// the function is not available yet instead of doing nothing.
#pragma once

#include <functional>
#include <string>

namespace vortaq::shell {

class Tdm;
class ServicoArquivos;

struct PortasSetup {
  // The default note is read and written through it; none: nothing is.
  const ServicoArquivos* arquivos = nullptr;
  // The employee search: the chosen code ("" none), tblfunc left on it.
  std::function<std::string()> busca_funcionario;
  // The main window's flag, set after the order settings are saved.
  std::function<void(bool)> lancar_os_completa_convenio;
  std::function<void()> os_fechadas;
  // logo: "logo.bmp" of the working folder when it exists, else "".
  std::function<void(const std::string& logo)> recibo;
  std::function<void(const std::string& logo)> listagem_os;
  std::function<void()> revisoes;
};

// The notice a port that is not given shows.
inline constexpr const char* kFuncaoIndisponivel = "Esta função ainda não está disponível !";

// Shows Tfrmutil modally over the data module and releases it.
void abre_utilitarios(Tdm& modulo, const PortasSetup& portas);

}  // namespace vortaq::shell
