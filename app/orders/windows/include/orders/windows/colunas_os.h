// The columns of an order's line grids (labour, material, expenses,
// history), shown alike by the order window's execution page and the
// closed orders' one.
#pragma once

#include <vector>

namespace vortaq::orders::colunas {

// One grid column: the field it reads, its heading and its width. The lists below fill it by
// position, so the member order must stay; the texts are string literals, which the struct points
// to and never frees.
struct Coluna {
  const char* campo;
  const char* titulo;
  int largura;
};

// Here "codigomo" is the service's code, while "codigo" and "nome" belong to the executor.
inline const std::vector<Coluna> servicos = {
    {"codigomo", "Código", 60}, {"descricao", "Descrição", 300},       {"un", "UN", 40},
    {"qtde", "Qtde.", 70},      {"valor", "Valor", 90},                {"total", "Total R$", 90},
    {"codigo", "Código", 60},   {"nome", "Nome do Executor", 170},     {"tempo", "Tempo (h)", 70}};

// The employee's name is under "nome", as in servicos, but under "nomefunc" in despesas and
// historico, so an entry cannot be copied between lists unchecked. The widths add up to 1255,
// against 950 for servicos.
inline const std::vector<Coluna> material = {
    {"ref", "Referência", 90},          {"descricao", "Descrição", 220},
    {"obs_pc", "Descrição Alterada", 150}, {"un", "UN", 35},
    {"qtde", "Qtde", 60},               {"valor", "Valor R$", 80},
    {"total", "Total R$", 80},          {"marca", "Marca / Fábrica", 110},
    {"linha", "Linha / Grupo", 110},    {"serie", "Nro. Série", 90},
    {"funcion", "Cod. Func.", 70},      {"nome", "Nome do funcionário", 160}};

inline const std::vector<Coluna> despesas = {
    {"descricao", "Descrição", 350}, {"un", "UN", 50},         {"qtde", "Qtde.", 70},
    {"valor", "Valor R$", 90},       {"total", "Total R$", 90}, {"funcion", "Código", 70},
    {"nomefunc", "Nome do operador", 220}};

// The name comes before the code here, the reverse of despesas.
inline const std::vector<Coluna> historico = {{"data", "Data", 90},
                                              {"hora", "Hora", 70},
                                              {"descricao", "Descrição", 480},
                                              {"nomefunc", "Nome do Operador", 220},
                                              {"funcion", "Código", 70}};

}  // namespace vortaq::orders::colunas
