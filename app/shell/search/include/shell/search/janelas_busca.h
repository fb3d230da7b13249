// JanelasBusca: how the other windows open a search window. Each call
// makes the window, shows it modally, releases it and returns the key of
// the browsed dataset's current row as the callers read it (codigo; for
// cities cidade), "" when nothing was chosen (the window closed without
// mrOk). The dataset is left on the choice for the caller to read its
// other columns, under the filter it had before (see janela_busca.h).
#pragma once

#include <QImage>
#include <functional>
#include <string>

namespace vortaq::shell {

class Tdm;

class JanelasBusca {
 public:
  explicit JanelasBusca(Tdm& modulo) : dm_(modulo) {}

  // The customer register opened for a new customer ("INS - Novo").
  std::function<void()> novo_cliente;
  // The image viewer over the similar product's picture.
  std::function<void(const QImage&)> amplia_imagem;

  std::string cliente();
  std::string contato(const std::string& filtro);
  std::string produto();
  std::string similar();
  std::string funcionario();
  std::string servico();
  std::string cidade(const std::string& filtro);
  std::string objeto();

 private:
  Tdm& dm_;
};

}  // namespace vortaq::shell
