// The utilities window (see shell/setup/frmutil.h).
#include "shell/setup/frmutil.h"

#include <filesystem>

#include "components/tables/vortaq_table.h"
#include "controles.h"
#include "shell/module/dm.h"
#include "shell/setup/frmcadsit.h"
#include "shell/setup/frmconfichklst.h"
#include "shell/setup/frmconfigos.h"
#include "shell/setup/frmid.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;
using namespace setup;

void abre_utilitarios(Tdm& modulo, const PortasSetup& portas) {
  Tfrmutil janela(nullptr, modulo, portas);
  janela.ShowModal();
}

Tfrmutil::Tfrmutil(db::TComponent* Owner, Tdm& modulo, PortasSetup portas)
    : TForm(Owner), dm_(modulo), portas_(std::move(portas)) {
  SetName("frmutil");
  SetCaption("Utilitários");
  SetBorderStyle(bsNone);
  SetPosition(poMainFormCenter);
  SetClientSize(460, 420);
  fundo = Fundo(this, 460, 420);
  fundo->SetVisible(false);
  lbltitulo = Titulo(this, this, "Utilitários", 10, 460);
  int top = 48;
  auto botao = [&](const char* nome, const char* texto) {
    TButton* b = Botao(this, this, nome, texto, 30, top, 400);
    top += 40;
    return b;
  };
  btobjetos = botao("btobjetos", "&A - Cadastro de tipos de objetos");
  btsituacoes = botao("btsituacoes", "&B - Cadastro de Situações p/OS");
  btchklst = botao("btchklst", "&C - Configuração de Tipo de OS / CHECK LIST");
  btfechadas = botao("btfechadas", "&G - OSs fechadas");
  btconfigos = botao("btconfigos", "H - Configurações padrão p/OS");
  btrecibo = botao("btrecibo", "&R - Recibo");
  btlistagem = botao("btlistagem", "Listagem de OSs");
  btrevisoes = botao("btrevisoes", "&O - Revisões de OS / Manutenção Preventiva");
  btvoltar = botao("btvoltar", "ESC - Voltar");

  btobjetos->OnClick = [this](TObject*) {
    Tfrmid janela(nullptr, dm_);
    janela.ShowModal();
  };
  btsituacoes->OnClick = [this](TObject*) {
    Tfrmcadsit janela(nullptr, dm_);
    janela.novo = true;
    janela.ShowModal();
  };
  btchklst->OnClick = [this](TObject*) {
    Tfrmconfichklst janela(nullptr, dm_);
    janela.ShowModal();
  };
  btconfigos->OnClick = [this](TObject*) {
    Tfrmconfigos janela(nullptr, dm_, portas_);
    janela.ShowModal();
  };
  btfechadas->OnClick = [this](TObject*) { Porta(portas_.os_fechadas); };
  btrevisoes->OnClick = [this](TObject*) { Porta(portas_.revisoes); };
  btrecibo->OnClick = [this](TObject*) {
    if (!portas_.recibo) return Porta(nullptr);
    dm_.tblsistema->Close();
    dm_.tblsistema->Open();
    portas_.recibo(Logo());
  };
  btlistagem->OnClick = [this](TObject*) {
    if (!portas_.listagem_os) return Porta(nullptr);
    dm_.tblsistema->Close();
    dm_.tblsistema->Open();
    portas_.listagem_os(Logo());
  };
  btvoltar->OnClick = [this](TObject*) { Close(); };

  // H has no underlined letter of its own; Esc closes from any button.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    if (key == VK_ESCAPE) {
      key = 0;
      btvoltar->Click();
    } else if (key == 'H') {
      key = 0;
      btconfigos->Click();
    }
  };
  OnActivate = [this](TObject*) { fundo->SetVisible(true); };
}

void Tfrmutil::Porta(const std::function<void()>& porta) {
  if (porta) {
    porta();
    return;
  }
  MessageBeep();
  exibe_mensagem(kFuncaoIndisponivel, 0);
}

std::string Tfrmutil::Logo() const {
  const std::filesystem::path logo = std::filesystem::current_path() / "logo.bmp";
  return std::filesystem::exists(logo) ? logo.string() : std::string();
}

}  // namespace vortaq::shell
