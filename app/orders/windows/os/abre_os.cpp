// Opening the order window from the main window; the contract is in
// orders/windows/abre_os.h.
#include "orders/windows/abre_os.h"

#include "orders/reports/impressao_qt.h"
#include "orders/windows/frmos.h"
#include "orders/windows/portas_paginas.h"
#include "orders/windows/portas_programa.h"
#include "orders/windows/revisions/abre_revisoes.h"
#include "orders/windows/settlement/abre_fechamento.h"
#include "shell/module/dm.h"
#include "shell/workflow/qt_ports.h"

namespace vortaq::orders {

ui::TModalResult abre_os(shell::Tdm& dm, shell::ServicoArquivos& arquivos, BuscasOs& buscas,
                         shell::JanelaAlertaCliente& alerta_cliente, const PrincipalOs& principal,
                         bool novo, SenhaOs* senha) {
  BipeQt bipe;
  shell::MensagensQt mensagens;
  shell::JanelaAvisoQt aviso;
  shell::JanelaAniversarioQt aniversario(dm.tblcli);
  NotasServicoArquivos notas(arquivos);
  PortasOs portas;
  portas.mensagens = &mensagens;
  portas.bipe = &bipe;
  portas.buscas = &buscas;
  portas.notas = &notas;
  portas.aviso = &aviso;
  portas.alerta_cliente = &alerta_cliente;
  portas.aniversario = &aniversario;
  portas.senha = senha;
  // The advance's form is typed through the payment forms' search.
  BuscaFormaQt formas(dm, mensagens, &bipe);
  portas.busca_forma = &formas;
  JanelasLinhaForm linhas(dm, portas, principal);
  portas.linhas = &linhas;
  HostInfoPosix maquina;
  ArquivosServico documentos(arquivos);
  DesktopQt desktop;
  CameraQt camera(dm);
  DialogoArquivoQt dialogo;
  // The check-list's preview leaves the order window usable; when it
  // closes the window's activation runs again.
  PortasImpressao impressao;
  impressao.mensagens = &mensagens;
  impressao.bipe = &bipe;
  impressao.notas = &notas;
  ChecklistImpresso checklist(dm, impressao);
  JanelaRevisaoQt revisoes(dm, portas);
  portas.maquina = &maquina;
  portas.arquivos = &documentos;
  portas.desktop = &desktop;
  portas.camera = &camera;
  portas.dialogo = &dialogo;
  portas.checklist = &checklist;
  portas.revisoes = &revisoes;
  Tfrmos janela(nullptr, dm, portas, principal);
  SaidaRelatorioQt saida(janela.Widget(), [&janela] {
    if (janela.OnActivate) janela.OnActivate(&janela);
  });
  impressao.saida = &saida;
  janela.controle().novo = novo;
  return janela.ShowModal();
}

}  // namespace vortaq::orders
