// The services listings window; the contract is in
// orders/windows/listings/frmlistamo.h.
#include "orders/windows/listings/frmlistamo.h"

#include "orders/windows/controles.h"
#include "shell/module/dm.h"
#include "ui/controls/heading.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using controles::Faz;

namespace {

struct ColunaListagem {
  const char* campo;
  const char* titulo;
  int largura;
};

TTabSheet* AbaListagem(TForm* form, TPageControl* pgc, const std::string& nome,
                       const std::string& titulo) {
  auto* p = new TTabSheet(form);
  p->SetName(nome);
  p->SetPageControl(pgc);
  p->SetCaption(titulo);
  return p;
}

TDBGrid* GradeListagem(TForm* form, TWinControl* pai, const std::string& nome,
                       db::TDataSource* fonte, const std::vector<ColunaListagem>& colunas) {
  auto* g = Faz<TDBGrid>(form, pai, nome, 4, 4, 1000, 520);
  g->SetDataSource(fonte);
  for (const ColunaListagem& c : colunas) g->AddColumn(c.campo, c.titulo, c.largura);
  return g;
}

TButton* BotaoListagem(TForm* form, TWinControl* pai, const std::string& nome,
                       const std::string& texto, int left) {
  auto* b = Faz<TButton>(form, pai, nome, left, 532, 190, 36);
  b->SetCaption(texto);
  return b;
}

}  // namespace

Tfrmlistamo::Tfrmlistamo(db::TComponent* Owner, shell::Tdm& dm, const OrigemListagem& origem,
                         PortasListagem portas)
    : TForm(Owner), controle_(dm, origem, portas.impressao), portas_(std::move(portas)) {
  SetName("frmlistamo");
  SetCaption("Relação de serviços");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(1024, 660);
  ShowHint = true;

  lbltitulo = NewHeading(this, this, "lbltitulo", "RELAÇÃO DE SERVIÇOS PRESTADOS", {0, 6, 1024, 30});

  pgclistas = Faz<TPageControl>(this, this, "pgclistas", 4, 44, 1016, 610);
  tabanalitica = AbaListagem(this, pgclistas, "tabanalitica", "Relação analítica");
  tabservico = AbaListagem(this, pgclistas, "tabservico", "Sintético por serviço");
  tabexecutor = AbaListagem(this, pgclistas, "tabexecutor", "Sintético por executor");

  gradeanalitica = GradeListagem(this, tabanalitica, "gradeanalitica", dm.dtslistaserv,
                                 {{"os", "OS Nro.", 60},
                                  {"data", "Data", 80},
                                  {"codigo", "Cd.Serv.", 60},
                                  {"descricao", "Descrição", 240},
                                  {"tempo_execucao", "Tempo", 60},
                                  {"qtde", "Qtde", 70},
                                  {"valor", "Valor", 90},
                                  {"total", "Total", 90},
                                  {"id1", "* * *", 90},
                                  {"id2", "* * *", 90},
                                  {"id3", "* * *", 90},
                                  {"id4", "* * *", 90},
                                  {"id5", "* * *", 90},
                                  {"id6", "* * *", 90},
                                  {"id7", "* * *", 90},
                                  {"codigo_func", "Cd.Executor", 80},
                                  {"nome_func", "Nome do Executor", 200},
                                  {"codigo_cliente", "Cliente", 60},
                                  {"nome_cliente", "Nome do Cliente", 240}});
  gradeservico = GradeListagem(this, tabservico, "gradeservico", dm.dtslistaservmo,
                               {{"codigo", "Código", 70},
                                {"descricao", "Descrição", 420},
                                {"qtde", "Qtde", 90},
                                {"valor", "Valor R$", 120},
                                {"tempo_execucao", "Tempo", 90}});
  gradeexecutor = GradeListagem(this, tabexecutor, "gradeexecutor", dm.dtslistaservfunc,
                                {{"codigo", "Código", 70},
                                 {"nome", "Nome do Executor", 360},
                                 {"qtde", "Qtde.", 100},
                                 {"valor", "Valor R$", 120},
                                 {"tempo_execucao", "Tempo", 90},
                                 {"comissao", "Comissão R$", 120}});

  // The buttons in each tab's own order.
  btanalitica.listagem = BotaoListagem(this, tabanalitica, "btlistagem1", "F5 - Listagem", 4);
  btanalitica.limpa = BotaoListagem(this, tabanalitica, "btlimpa1", "F3 - Limpar filtragem", 202);
  btanalitica.volta = BotaoListagem(this, tabanalitica, "btvolta1", "ESC - Voltar", 400);
  btanalitica.csv = BotaoListagem(this, tabanalitica, "btcsv1", "Exportar CSV (Excel)", 814);
  btservico.limpa = BotaoListagem(this, tabservico, "btlimpa2", "F3 - Limpar filtragem", 4);
  btservico.listagem = BotaoListagem(this, tabservico, "btlistagem2", "F5 - Listagem", 202);
  btservico.volta = BotaoListagem(this, tabservico, "btvolta2", "ESC - Voltar", 400);
  btservico.csv = BotaoListagem(this, tabservico, "btcsv2", "Exportar CSV (Excel)", 814);
  btservico.listagem->SetEnabled(false);
  btservico.listagem->SetHint("Função Momentâneamente Indisponível");
  btexecutor.limpa = BotaoListagem(this, tabexecutor, "btlimpa3", "F3 - Limpar filtragem", 4);
  btexecutor.listagem = BotaoListagem(this, tabexecutor, "btlistagem3", "F5 - Listagem", 202);
  btexecutor.volta = BotaoListagem(this, tabexecutor, "btvolta3", "ESC - Voltar", 400);
  btexecutor.csv = BotaoListagem(this, tabexecutor, "btcsv3", "Exportar CSV (Excel)", 814);
  pgclistas->SetActivePage(tabanalitica);

  for (Botoes* b : {&btanalitica, &btservico, &btexecutor}) {
    b->listagem->OnClick = [this](TObject*) { Listagem(); };
    b->limpa->OnClick = [this](TObject*) { Limpa(); };
    b->volta->OnClick = [this](TObject*) { Close(); };
  }
  const std::pair<TButton*, TDBGrid*> exportacoes[] = {{btanalitica.csv, gradeanalitica},
                                                       {btservico.csv, gradeservico},
                                                       {btexecutor.csv, gradeexecutor}};
  for (const auto& [botao, grade] : exportacoes)
    botao->OnClick = [this, g = grade](TObject*) {
      if (portas_.exporta_csv) portas_.exporta_csv(*g);
    };
  for (TDBGrid* g : {gradeanalitica, gradeservico, gradeexecutor})
    g->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
      if (key == VK_ESCAPE) {
        key = 0;
        Close();
      } else if (key == VK_F3) {
        key = 0;
        Limpa();
      } else if (key == VK_F5) {
        key = 0;
        Listagem();
      }
    };
  gradeexecutor->OnDblClick = [this](TObject*) { FiltraExecutor(); };

  OnActivate = [this](TObject*) {
    if (entrou_) return;
    entrou_ = true;
    gradeanalitica->SetFocus();
  };
}

void Tfrmlistamo::Listagem() { controle_.listagem(pgclistas->ActivePageIndex()); }

void Tfrmlistamo::Limpa() { controle_.limpa_filtros(); }

void Tfrmlistamo::FiltraExecutor() {
  if (!controle_.filtra_executor()) return;
  pgclistas->SetActivePage(tabanalitica);
  gradeanalitica->SetFocus();
}

void abre_listagem_servicos(shell::Tdm& dm, const OrigemListagem& origem,
                            const PortasListagem& portas) {
  monta_listas_servicos(dm);
  Tfrmlistamo janela(nullptr, dm, origem, portas);
  janela.ShowModal();
}

}  // namespace vortaq::orders
