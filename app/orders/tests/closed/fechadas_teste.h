// Recording doubles of the closed-orders window's own ports, over the
// order tests' Portas (each call a line of its registro).
#pragma once

#include <optional>

#include "orders/closed/portas_fechadas.h"
#include "support/oficina_os.h"

namespace vortaq::orders::testing {

// Stands in for the closed-orders window's ports in a single object and writes calls as lines of
// the shared Portas log, so that a test can check their order across ports. What a call should
// answer is set beforehand in autoriza and copia, and the last listing data received stay in lista
// and servicos_. fechadas hands out raw pointers to this object and to portas, so both must
// outlive the controller that gets them.
struct FechadasFalsas final : ImpressoesFechadas, ListagensFechadas, AcessoOs, ChecklistOs,
                              ArquivosOs, DesktopOs {
  explicit FechadasFalsas(Portas& p) : portas(p) {}
  void relatorio() override { portas.registro.push_back("relatorio"); }
  void relatorio_duplo() override { portas.registro.push_back("relatorio duplo"); }
  void texto48() override { portas.registro.push_back("texto48"); }
  void texto80() override { portas.registro.push_back("texto80"); }
  void menu() override { portas.registro.push_back("menu"); }
  void lista_os(const ListaOsFechadas& l) override {
    // Kept whole, since the log line shows the period alone.
    lista = l;
    portas.registro.push_back("lista " + l.periodo);
  }
  void servicos(const ServicosOsFechadas& s) override {
    servicos_ = s;
    portas.registro.push_back("servicos " + s.encerramento_inicio + " " + s.encerramento_fim);
  }
  std::optional<int> verifica_acesso(int acesso) override {
    portas.registro.push_back("acesso " + std::to_string(acesso));
    // An empty value means refusal.
    return autoriza;
  }
  void imprime() override { portas.registro.push_back("checklist"); }
  std::string pasta_dados() const override { return "C:\\dados"; }
  // Sending fails and leaves no line in the log.
  bool envia(const std::string&, const std::string&, const std::string&) override { return false; }
  std::string recebe(const std::string& pasta, const std::string& arquivo) override {
    portas.registro.push_back("recebe " + pasta + "|" + arquivo);
    return copia;
  }
  bool abre(const std::string& caminho) override {
    portas.registro.push_back("abre " + caminho);
    return true;
  }

  // Messages, beep, searches, notes and clock come from portas, the rest from this object.
  PortasFechadas fechadas() {
    PortasFechadas p;
    p.mensagens = &portas;
    p.bipe = &portas;
    p.buscas = &portas;
    p.notas = &portas;
    p.arquivos = this;
    p.desktop = this;
    p.checklist = this;
    p.impressao = this;
    p.listagens = this;
    p.acesso = this;
    p.relogio = &portas.relogio;
    return p;
  }

  Portas& portas;
  std::optional<int> autoriza = 1;
  std::string copia;  // the fetched document's path ("" none)
  ListaOsFechadas lista;
  ServicosOsFechadas servicos_;
};

}  // namespace vortaq::orders::testing
