// What the material and labour line windows show of their order, read-only:
// the current order of qros, its customer, the captions of its object
// type's first five identifiers (from the "id" register) with their
// values, and its situation's description.
#pragma once

#include <array>
#include <string>

namespace vortaq::shell {
class Tdm;
}

namespace vortaq::orders {

struct ResumoOs {
  std::string numero, data, codigo, nome, telefone, situacao;
  std::array<std::string, 5> rotulos, ids;
};

ResumoOs resumo_da_os(shell::Tdm& dm);

}  // namespace vortaq::orders
