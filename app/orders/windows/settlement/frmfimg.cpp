// The settlement window (see orders/windows/settlement/frmfimg.h).
#include "orders/windows/settlement/frmfimg.h"

#include <algorithm>

#include "componentes.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"

namespace vortaq::orders {

using namespace vortaq::ui;
using namespace fechamento;

Tfrmfimg::Tfrmfimg(db::TComponent* Owner, shell::Tdm& dm, const PortasFechamento& portas)
    : TForm(Owner), controle_(std::make_unique<ControleFechamento>(dm, portas)) {
  SetName("frmfimg");
  SetCaption("Fechamento de venda");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(720, 480);
  lbltitulo = Titulo(this, "Encerramento da Ordem de Serviço", 720);

  dbgridpgto = Faz<TDBGrid>(this, this, "dbgridpgto", 8, 44, 384, 300);
  dbgridpgto->SetDataSource(dm.dtsdesdobra);
  dbgridpgto->AddColumn("forma", "Forma", 170);
  dbgridpgto->AddColumn("valor", "Valor", 100);
  dbgridpgto->AddColumn("venc", "Vencimento", 90);

  Rotulo(this, this, "lblvltotal", "Total a pagar R$", 404, 44, 300);
  edtvltotal = Valor(this, this, "edtvltotal", 404, 62, 308, false);
  Rotulo(this, this, "lblpagamento", "Pagamentos R$", 404, 96, 300);
  edtpagamento = Valor(this, this, "edtpagamento", 404, 114, 308, false);
  Rotulo(this, this, "lbltroco", "Troco R$", 404, 148, 300);
  edttroco = Valor(this, this, "edttroco", 404, 166, 308, false);
  Rotulo(this, this, "lblpgto", "Valor R$", 404, 200, 300);
  edtpgto = Valor(this, this, "edtpgto", 404, 218, 308, true);
  edtformapgto = Faz<TEdit>(this, this, "edtformapgto", 404, 250, 308, 24);
  edtformapgto->SetReadOnly(true);
  edtformapgto->SetVisible(false);

  // The instalment panel, in its tab order.
  painel = Faz<TPanel>(this, this, "painel", 404, 256, 308, 118);
  Rotulo(this, painel, "lbljuro", "Juros %", 8, 4, 100);
  edtjuro = Valor(this, painel, "edtjuro", 8, 22, 100, true);
  Rotulo(this, painel, "lbldesdobra", "Parcelamento", 120, 4, 120);
  edtdesdobra = Faz<TEdit>(this, painel, "edtdesdobra", 120, 22, 100, 28);
  btbuscapgto = Faz<TButton>(this, painel, "btbuscapgto", 224, 22, 30, 28);
  btbuscapgto->SetCaption("...");
  Rotulo(this, painel, "lblqtde", "Qtde", 8, 58, 70);
  edtqtde = Faz<TEdit>(this, painel, "edtqtde", 8, 76, 70, 28);
  Rotulo(this, painel, "lblperiodo", "Prazo", 90, 58, 70);
  edtperiodo = Faz<TEdit>(this, painel, "edtperiodo", 90, 76, 70, 28);
  Rotulo(this, painel, "lblpartida", "Início", 172, 58, 70);
  edtpartida = Faz<TEdit>(this, painel, "edtpartida", 172, 76, 70, 28);
  painel->SetVisible(false);

  // The detail strip: gross amount, interest and discount.
  pn1 = Faz<TPanel>(this, this, "pn1", 8, 352, 384, 62);
  t1 = Rotulo(this, pn1, "t1", "Vlr bruto R$", 6, 4, 120);
  edtvenda = Valor(this, pn1, "edtvenda", 6, 24, 120, false);
  t2 = Rotulo(this, pn1, "t2", "Encargos R$", 132, 4, 120);
  edtvljuros = Valor(this, pn1, "edtvljuros", 132, 24, 120, false);
  t3 = Rotulo(this, pn1, "t3", "Descontos R$", 258, 4, 120);
  edtvldesconto = Valor(this, pn1, "edtvldesconto", 258, 24, 120, false);
  pn1->SetVisible(false);
  edtdesconto = Valor(this, this, "edtdesconto", 404, 380, 100, false);
  edtliquido = Valor(this, this, "edtliquido", 508, 380, 100, false);
  edtsaldo = Valor(this, this, "edtsaldo", 612, 380, 100, false);
  for (TEdit* e : {edtdesconto, edtliquido, edtsaldo}) e->SetVisible(false);

  btok = Faz<TButton>(this, this, "btok", 8, 426, 250, 44);
  btok->SetCaption("Encerrar operação");
  TFont normal = btok->Font();
  normal.Size = 8;
  btok->SetFont(normal);
  btdetalhes = Faz<TButton>(this, this, "btdetalhes", 404, 426, 150, 44);
  btdetalhes->SetCaption("F5 - Descontos");
  btcancela = Faz<TButton>(this, this, "btcancela", 562, 426, 150, 44);
  btcancela->SetCaption("ESC - Cancelar");
  Liga();
}

Tfrmfimg::~Tfrmfimg() = default;

void Tfrmfimg::Liga() {
  OnActivate = [this](TObject*) { Comando([this] { controle_->ativa(); }); };
  auto foco_ok = [this](int tamanho) {
    TFont f = btok->Font();
    f.Size = tamanho;
    btok->SetFont(f);
  };
  btok->OnEnter = [this, foco_ok](TObject*) {
    controle_->entra_pgto();
    painel->SetVisible(false);
    foco_ok(12);
  };
  btok->OnExit = [foco_ok](TObject*) { foco_ok(8); };
  btok->OnClick = [this](TObject*) { Comando([this] { controle_->encerra(); }); };
  btdetalhes->OnClick = [this](TObject*) { Comando([this] { controle_->descontos(); }); };
  btcancela->OnClick = [this](TObject*) { Comando([this] { controle_->cancela(); }); };
  btok->OnKeyDown = [this](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN || k == VK_DOWN || k == VK_UP) {
      const bool adiante = k != VK_UP;
      k = 0;
      SelectNext(dynamic_cast<TControl*>(s), adiante);
    } else if (k == VK_F5) {
      k = 0;
      btdetalhes->Click();
    } else if (k == VK_ESCAPE) {
      k = 0;
      btcancela->Click();
    }
  };

  edtpgto->OnEnter = [this](TObject*) {
    controle_->entra_pgto();
    painel->SetVisible(false);
    edtpgto->SelectAll();
  };
  edtpgto->OnExit = [this](TObject*) {
    if (mostrando_) return;
    edtpgto->SetText(shell::Trim(shell::formata_texto_valor(edtpgto->Text())));
  };
  edtpgto->OnKeyDown = [this](TObject* s, Word& k, TShiftState) {
    switch (k) {
      case VK_RETURN:
        k = 0;
        Comando([this] { controle_->pgto_enter(); });
        break;
      case VK_F5:
        k = 0;
        btdetalhes->Click();
        break;
      case VK_ESCAPE:
        k = 0;
        btcancela->Click();
        break;
      case VK_UP:
      case VK_DOWN: {
        const bool adiante = k == VK_DOWN;
        k = 0;
        SelectNext(dynamic_cast<TControl*>(s), adiante);
        break;
      }
      default:
        break;
    }
  };
  edtpgto->OnKeyPress = [this](TObject*, TKeyChar& c) {
    if (Letra(c)) {
      const char letra = static_cast<char>(c);
      c = 0;
      Comando([this, letra] { controle_->atalho(letra); });
    }
  };

  // The instalment panel.
  const std::vector<TEdit*> campos_painel = {edtjuro, edtdesdobra, edtqtde, edtperiodo,
                                             edtpartida};
  for (TEdit* e : campos_painel) {
    e->OnExit = [this](TObject*) {
      if (mostrando_) return;
      ParaControle();
      controle_->sai_painel();
      edtjuro->SetText(shell::Trim(controle_->campos.edtjuro));
    };
    e->OnKeyDown = [this, campos_painel](TObject* s, Word& k, TShiftState) {
      if (k == VK_RETURN) {
        k = 0;
        if (s == edtdesdobra) {
          Comando([this] { controle_->desdobra_enter(); });
        } else if (s == edtpartida) {
          Comando([this] { controle_->partida_enter(); });
        } else {
          SelectNext(dynamic_cast<TControl*>(s));
        }
      } else if (k == VK_DOWN || k == VK_UP) {
        // The arrows go from field to field of the panel, over the plan's
        // "..." button, which would keep them.
        const bool adiante = k == VK_DOWN;
        k = 0;
        const auto aqui = std::find(campos_painel.begin(), campos_painel.end(), s);
        if (adiante && aqui + 1 < campos_painel.end())
          (*(aqui + 1))->SetFocus();
        else if (!adiante && aqui != campos_painel.begin() && aqui != campos_painel.end())
          (*(aqui - 1))->SetFocus();
        else
          SelectNext(dynamic_cast<TControl*>(s), adiante);
      } else if (k == VK_ESCAPE) {
        k = 0;
        Comando([this] { controle_->painel_esc(); });
      }
    };
    if (e != edtjuro) e->OnKeyPress = [](TObject*, TKeyChar& c) { SoDigitos(c); };
  }
  btbuscapgto->OnClick = [this](TObject*) { Comando([this] { controle_->busca_plano(); }); };
}

void Tfrmfimg::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  DoControle();
  if (controle_->fechar) Close();
}

void Tfrmfimg::ParaControle() {
  CamposFechamento& c = controle_->campos;
  c.edtpgto = edtpgto->Text();
  c.edtjuro = edtjuro->Text();
  c.edtdesdobra = edtdesdobra->Text();
  c.edtqtde = edtqtde->Text();
  c.edtperiodo = edtperiodo->Text();
  c.edtpartida = edtpartida->Text();
}

void Tfrmfimg::DoControle() {
  mostrando_ = true;
  const CamposFechamento& c = controle_->campos;
  auto valor = [](TEdit* e, const std::string& texto) { e->SetText(shell::Trim(texto)); };
  valor(edtvltotal, c.edtvltotal);
  valor(edtpagamento, c.edtpagamento);
  valor(edttroco, c.edttroco);
  valor(edtpgto, c.edtpgto);
  valor(edtvenda, c.edtvenda);
  valor(edtvljuros, c.edtvljuros);
  valor(edtvldesconto, c.edtvldesconto);
  valor(edtdesconto, c.edtdesconto);
  valor(edtliquido, c.edtliquido);
  valor(edtsaldo, c.edtsaldo);
  valor(edtjuro, c.edtjuro);
  edtformapgto->SetText(c.edtformapgto);
  edtdesdobra->SetText(c.edtdesdobra);
  edtqtde->SetText(c.edtqtde);
  edtperiodo->SetText(c.edtperiodo);
  edtpartida->SetText(c.edtpartida);
  pn1->SetVisible(controle_->detalhes);
  painel->SetVisible(controle_->painel);
  mostrando_ = false;
  if (!controle_->foco.empty() && !controle_->fechar) {
    const std::string foco = controle_->foco;
    controle_->foco.clear();
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco))) alvo->SetFocus();
    if (auto* e = dynamic_cast<TEdit*>(FindControl(foco))) e->SelectAll();
  }
}

}  // namespace vortaq::orders
