// The order window (see orders/windows/frmos.h).
#include "orders/windows/frmos.h"

#include "orders/windows/controles.h"
#include "orders/windows/faixa_os.h"
#include "orders/windows/paginas_os.h"
#include "shell/module/dm.h"
#include "rules/texts.h"

namespace vortaq::orders {

namespace {

using namespace vortaq::ui;

using controles::Faz;
using controles::Rotulo;

// A caption over its edit.
template <class T = TEdit>
T* CampoOs(TForm* form, TWinControl* pai, const std::string& nome, const std::string& rotulo,
           int left, int top, int width, int tamanho, TEditCharCase caixa = ecUpperCase) {
  Rotulo(form, pai, "lbl" + nome, rotulo, left, top, width + 40);
  auto* e = Faz<T>(form, pai, nome, left, top + 18, width, 24);
  if (tamanho > 0) e->SetMaxLength(tamanho);
  e->SetCharCase(caixa);
  return e;
}

TComboBox* ListaOsCombo(TForm* form, TWinControl* pai, const std::string& nome,
                        const std::string& rotulo, int left, int top, int width) {
  Rotulo(form, pai, "lbl" + nome, rotulo, left, top, width);
  auto* c = Faz<TComboBox>(form, pai, nome, left, top + 18, width, 24);
  c->SetStyle(csDropDownList);
  c->DropDownCount = 12;
  return c;
}

TButton* ReticenciasOs(TForm* form, TWinControl* pai, const std::string& nome, int left, int top) {
  auto* b = Faz<TButton>(form, pai, nome, left, top + 18, 30, 24);
  b->SetCaption("...");
  return b;
}

bool Digito(TKeyChar c) { return (c >= '0' && c <= '9') || c == 8; }

void ListaOsCombo(TComboBox* c, const ListaOs& l) {
  if (static_cast<int>(c->Items().Count()) != static_cast<int>(l.itens.size()) ||
      [&] {
        for (std::size_t i = 0; i < l.itens.size(); ++i)
          if (c->Items()[static_cast<int>(i)] != l.itens[i]) return true;
        return false;
      }()) {
    c->Items().BeginUpdate();
    c->Items().Clear();
    for (const std::string& i : l.itens) c->Items().Add(i);
    c->Items().EndUpdate();
  }
  c->SetItemIndex(l.indice);
}

}  // namespace

Tfrmos::Tfrmos(db::TComponent* Owner, shell::Tdm& dm, const PortasOs& portas, PrincipalOs principal)
    : TForm(Owner),
      controle_(std::make_unique<ControleOs>(dm, portas, principal)),
      pagina_(std::make_unique<PaginaExecucao>(dm, portas, principal)) {
  SetName("frmos");
  SetCaption("Ordem de Serviço");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poScreenCenter);
  SetClientSize(1027, 727);

  lbltitulo = NewHeading(this, this, "lbltitulo", "Edição de Ordem de Serviço", {0, 6, 1027, 30}, 22);

  pgcos = Faz<TPageControl>(this, this, "pgcos", 6, 40, 1015, 628);
  auto pagina = [&](const std::string& nome, const std::string& titulo_pagina) {
    auto* p = new TTabSheet(this);
    p->SetName(nome);
    p->SetPageControl(pgcos);
    p->SetCaption(titulo_pagina);
    return p;
  };
  tabdados = pagina("tabdados", "&0 - Dados da OS");
  tabexecucao = pagina("tabexecucao", "&2 - Execução");
  tabchecklist = pagina("tabchecklist", "&3 - Check-List");
  tabdocumentos = pagina("tabdocumentos", "&4 - Documentos da OS");
  tabpagamentos = pagina("tabpagamentos", "&5 - Pagamentos - Adiantamentos");
  tabrevisoes = pagina("tabrevisoes", "&6 - Revisões");

  TWinControl* p = tabdados;
  // Row 1: the order and its object type.
  edtnumero = CampoOs(this, p, "edtnumero", "OS Nro.", 8, 6, 90, 0);
  edtnumero->SetEnabled(false);
  edtdata = CampoOs<TMaskEdit>(this, p, "edtdata", "Dt Abertura", 110, 6, 100, 0, ecNormal);
  edtdata->SetEditMask("99/99/9999");
  cbtipoobjeto = ListaOsCombo(this, p, "cbtipoobjeto", "Tipo de objeto da OS", 222, 6, 300);
  // Row 2: the object's identifiers.
  for (int i = 0; i < 7; ++i) {
    const std::string n = std::to_string(i + 1);
    edtid[i] = CampoOs(this, p, "edtid" + n + "os", "* * *", 8 + i * 136, 54, 128, 20);
    lblid[i] = dynamic_cast<TLabel*>(FindControl("lbledtid" + n + "os"));
    lblid[i]->SetName("id" + n + "os");
    lblid[i]->SetWidth(128);
  }
  btobjeto = ReticenciasOs(this, p, "btobjeto", 960, 54);
  Rotulo(this, p, "lblf5", "F5", 966, 54, 30);
  // Rows 3 to 5: the customer.
  edtcodigo = CampoOs(this, p, "edtcodigo", "Código", 8, 102, 70, 0);
  edtcodigo->SetEnabled(false);
  edtcnpj = CampoOs(this, p, "edtcnpj", "CPF / CNPJ", 90, 102, 170, 25);
  btcliente = ReticenciasOs(this, p, "btcliente", 262, 102);
  edtie = CampoOs(this, p, "edtie", "Inscrição Estadual", 304, 102, 170, 25);
  edtnome = CampoOs(this, p, "edtnome", "Nome / Razão Social", 486, 102, 516, 60);
  edtfantasia = CampoOs(this, p, "edtfantasia", "Nome Fantasia", 8, 150, 330, 60);
  edtcep = CampoOs(this, p, "edtcep", "CEP", 350, 150, 90, 9);
  edtendereco = CampoOs(this, p, "edtendereco", "Endereço - Logradouro", 452, 150, 350, 60);
  edtnro = CampoOs(this, p, "edtnro", "Número", 814, 150, 70, 10);
  edtcomplemento = CampoOs(this, p, "edtcomplemento", "Complemento", 896, 150, 106, 10);
  edtbairro = CampoOs(this, p, "edtbairro", "Bairro", 8, 198, 230, 30);
  edtcidadecliente = CampoOs(this, p, "edtcidadecliente", "Cidade", 250, 198, 230, 30);
  edtufcliente = CampoOs(this, p, "edtufcliente", "UF", 492, 198, 40, 2);
  edtemail = CampoOs(this, p, "edtemail", "Email", 544, 198, 262, 60, ecLowerCase);
  edtfone = CampoOs(this, p, "edtfone", "Telefone", 818, 198, 184, 30);
  for (TEdit* e : {edtie, edtnome, edtcep, edtfantasia, edtendereco, edtnro, edtcomplemento,
                   edtbairro, edtufcliente, edtemail, edtfone})
    e->SetReadOnly(true);
  // Row 6: the contact.
  edtnomecontato =
      CampoOs(this, p, "edtnomecontato", "Nome de Contato      F2 - Procurar", 8, 246, 300, 30);
  btcontato = ReticenciasOs(this, p, "btcontato", 310, 246);
  edtfonecontato = CampoOs(this, p, "edtfonecontato", "Telefone de contato", 352, 246, 240, 30);
  edtemailcontato =
      CampoOs(this, p, "edtemailcontato", "Email de contato", 604, 246, 398, 30, ecLowerCase);
  // Row 7: the order type and its complementary fields.
  cbtipoos = ListaOsCombo(this, p, "cbtipoos", "Tipo de OS - Objetivo", 8, 294, 300);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    edtidcl[i] = CampoOs(this, p, "edtid" + n + "cl", "* * *", 320 + i * 228, 294, 220, 30);
    lblidcl[i] = dynamic_cast<TLabel*>(FindControl("lbledtid" + n + "cl"));
    lblidcl[i]->SetName("id" + n + "cl");
    lblidcl[i]->SetWidth(220);
  }
  // Row 8: the service asked for and the object's reminder.
  edtobs = CampoOs(this, p, "edtobs", "Serviço solicitado", 8, 342, 560, 60);
  edtlembreteobj = CampoOs(this, p, "edtlembreteobj", "Lembrete de Objeto", 580, 342, 422, 70);
  // Row 9: who answers for it, its situation and the delivery.
  edtfunc = CampoOs(this, p, "edtfunc", "Funcionário responsável pela OS", 8, 390, 70, 9);
  FindControl("lbledtfunc")->SetWidth(386);
  btfunc = ReticenciasOs(this, p, "btfunc", 80, 390);
  edtnomefunc = Faz<TEdit>(this, p, "edtnomefunc", 114, 408, 280, 24);
  edtnomefunc->SetEnabled(false);
  cbsit = ListaOsCombo(this, p, "cbsit", "Situação da OS", 406, 390, 260);
  Rotulo(this, p, "lblentrega", "Entrega prevista para:", 678, 390, 200);
  data_entrega = Faz<TMaskEdit>(this, p, "data_entrega", 678, 408, 110, 24);
  data_entrega->SetEditMask("99/99/9999");
  hora_entrega = Faz<TMaskEdit>(this, p, "hora_entrega", 796, 408, 90, 24);
  hora_entrega->SetEditMask("99:99:99");
  // Row 10: the note.
  Rotulo(this, p, "lblobs_complementar", "Informações complementares", 8, 440, 300);
  edtobs_complementar = Faz<TMemo>(this, p, "edtobs_complementar", 8, 458, 994, 134);

  btsalva = Faz<TButton>(this, this, "btsalva", 700, 676, 150, 40);
  btsalva->SetCaption("&Salvar");
  btsalva->SetHint("Gravar os dados cadastrais digitado");
  btvolta = Faz<TButton>(this, this, "btvolta", 862, 676, 150, 40);
  btvolta->SetCaption("ESC - Voltar");

  // The pages after the header repeat the order in a strip at their top.
  const std::pair<TTabSheet*, const char*> com_faixa[] = {
      {tabexecucao, "exec"}, {tabchecklist, "chk"}, {tabdocumentos, "doc"}, {tabrevisoes, "rev"}};
  for (std::size_t i = 0; i < faixas.size(); ++i)
    faixas[i] = std::make_unique<FaixaOs>(*this, com_faixa[i].first, com_faixa[i].second);
  qros_ = dm.qros;

  // The execution page: its amounts, when the settings show them.
  constexpr int A = FaixaOs::kAltura;
  btcalcular = Faz<TButton>(this, tabexecucao, "btcalcular", 8, 8 + A, 160, 32);
  btcalcular->SetCaption("Calcular Valores");
  const char* valores[] = {"Serviços R$", "Material R$", "Despesas R$", "Total R$"};
  for (int i = 0; i < 4; ++i) {
    lblvalores[i] = Rotulo(this, tabexecucao, "lblvalor" + std::to_string(i), valores[i],
                           190 + i * 170, 4 + A, 160);
    edtvalores[i] = Faz<TEdit>(this, tabexecucao, "edtvalor" + std::to_string(i), 190 + i * 170,
                               22 + A, 160, 24);
    edtvalores[i]->SetReadOnly(true);
  }
  CriaExecucao(dm);
  paginas_ = std::make_unique<PaginasOs>(*this, tabpagamentos, tabchecklist, tabdocumentos,
                                         tabrevisoes, dm, portas, principal);
  CarregaLayouts();
  Liga();
  LigaExecucao();
}

Tfrmos::~Tfrmos() = default;

void Tfrmos::Liga() {
  OnActivate = [this](TObject*) {
    if (!controle_->entrou) controle_->cria();
    Comando([this] { controle_->ativa(); });
  };
  OnClose = [this](TObject*, TCloseAction&) {
    ParaControle();
    SalvaLayouts();
    controle_->fecha();
  };
  pgcos->OnChange = [this](TObject*) {
    if (mostrando_) return;
    if (controle_->novo) {
      pgcos->SetActivePageIndex(controle_->pagina);
      return;
    }
    if (paginas_->documentos.controle().novo) {
      // A new document keeps the window on its page until it is done.
      if (pgcos->ActivePage() != tabdocumentos) pgcos->SetActivePage(tabdocumentos);
      return;
    }
    // The page the user chose stays after the header's commands.
    controle_->pagina = pgcos->ActivePageIndex();
    MostraFaixas();
    pagina_mostrada_ = controle_->pagina;
    if (pgcos->ActivePage() == tabexecucao)
      ComandoPagina([this] { pagina_->entra(); });
    else
      paginas_->Entra(pgcos->ActivePage());
  };
  cbtipoobjeto->OnChange = [this](TObject*) {
    if (!mostrando_) Comando([this] { controle_->muda_tipo_objeto(); });
  };
  cbtipoos->OnChange = [this](TObject*) {
    if (!mostrando_) Comando([this] { controle_->muda_tipo_os(); });
  };
  btsalva->OnClick = [this](TObject*) { Comando([this] { controle_->salva(); }); };
  btvolta->OnClick = [this](TObject*) { Volta(); };
  btcliente->OnClick = [this](TObject*) { Comando([this] { controle_->busca_cliente(); }); };
  btcontato->OnClick = [this](TObject*) { Comando([this] { controle_->busca_contato(); }); };
  btfunc->OnClick = [this](TObject*) { Comando([this] { controle_->busca_funcionario(); }); };
  btobjeto->OnClick = [this](TObject*) { Comando([this] { controle_->busca_objeto(); }); };

  auto semTeclas = [](TObject*, TKeyChar& c) {
    if (c == '\r' || c == 27 || c == '"') c = 0;
  };
  auto soDigitos = [](TObject*, TKeyChar& c) {
    if (!Digito(c)) c = 0;
  };
  auto sai = [this](TObject*) {
    if (mostrando_) return;
    ParaControle();
    controle_->sai_campo();
    edtdata->SetText(controle_->campos.edtdata);
  };
  std::vector<TEdit*> textos = {edtnomecontato, edtfonecontato, edtemailcontato, edtobs,
                                edtlembreteobj, edtie,          edtnome,         edtcep,
                                edtfantasia,    edtendereco,    edtcomplemento,  edtbairro,
                                edtufcliente,   edtemail,       edtfone,         edtnro};
  for (TEdit* e : edtid) textos.push_back(e);
  for (TEdit* e : edtidcl) textos.push_back(e);
  for (TEdit* e : textos) {
    e->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) { TeclaTexto(s, k, sh, true); };
    e->OnKeyPress = semTeclas;
    e->OnExit = sai;
  }
  edtnro->OnKeyPress = soDigitos;
  edtcidadecliente->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->cidade_enter(); });
      return;
    }
    TeclaTexto(s, k, sh, true);
  };
  edtcidadecliente->OnKeyPress = semTeclas;
  edtcidadecliente->OnExit = sai;

  edtdata->OnKeyDown = [this](TObject* s, Word& k, TShiftState sh) {
    if (k == VK_RETURN && cbtipoobjeto->ItemIndex() >= 0) {
      k = 0;
      edtid[0]->SetFocus();
      return;
    }
    TeclaTexto(s, k, sh, false);
  };
  edtdata->OnKeyPress = semTeclas;
  edtdata->OnExit = sai;

  edtcnpj->OnKeyDown = [this](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->cnpj_enter(); });
    } else if (k == VK_F2) {
      Comando([this] { controle_->busca_contato(); });
    } else if (k == VK_UP || k == VK_DOWN) {
      SelectNext(dynamic_cast<TControl*>(s), k == VK_DOWN);
    }
  };
  edtcnpj->OnKeyPress = soDigitos;
  edtcnpj->OnExit = sai;
  edtfunc->OnKeyDown = [this](TObject* s, Word& k, TShiftState) {
    if (k == VK_RETURN) {
      k = 0;
      Comando([this] { controle_->funcionario_enter(); });
    } else if (k == VK_F2) {
      Comando([this] { controle_->busca_contato(); });
    } else if (k == VK_UP || k == VK_DOWN) {
      SelectNext(dynamic_cast<TControl*>(s), k == VK_DOWN);
    }
  };
  edtfunc->OnKeyPress = soDigitos;
  edtfunc->OnExit = sai;

  for (TComboBox* c : {cbtipoobjeto, cbtipoos, cbsit}) {
    c->OnKeyDown = [this](TObject* s, Word& k, TShiftState) {
      if (k == VK_RETURN) {
        k = 0;
        SelectNext(dynamic_cast<TControl*>(s));
      } else if (k == VK_ESCAPE) {
        k = 0;
        Volta();
      } else if (k == VK_F2) {
        Comando([this] { controle_->busca_contato(); });
      }
    };
    c->OnKeyPress = [](TObject*, TKeyChar& ch) { ch = 0; };
  }
  edtobs_complementar->OnExit = sai;
}

void Tfrmos::TeclaTexto(TObject* Sender, Word& Key, TShiftState, bool objeto) {
  auto* c = dynamic_cast<TControl*>(Sender);
  switch (Key) {
    case VK_RETURN:
    case VK_DOWN:
      Key = 0;
      SelectNext(c);
      break;
    case VK_UP:
      Key = 0;
      SelectNext(c, false);
      break;
    case VK_ESCAPE:
      Key = 0;
      Volta();
      break;
    case VK_F2:
      Comando([this] { controle_->busca_contato(); });
      break;
    case VK_F5:
      if (objeto) Comando([this] { controle_->busca_objeto(); });
      break;
    default:
      break;
  }
}

void Tfrmos::MostraFaixas() {
  std::array<std::string, 5> rotulos;
  for (std::size_t i = 0; i < rotulos.size(); ++i) rotulos[i] = controle_->rotulo_id[i];
  // The list's items read "NNN descrição".
  const std::string sit = cbsit->Text();
  const std::string situacao = sit.size() > 4 ? sit.substr(4) : std::string();
  for (auto& f : faixas) f->mostra(*qros_, rotulos, situacao);
}

void Tfrmos::MarcaLido() {
  // As the widgets give the fields back, so that showing them is no edit.
  ParaControle();
  controle_->marca_lido();
}

void Tfrmos::Volta() {
  ParaControle();
  if (controle_->sair()) Close();
}

void Tfrmos::Comando(const std::function<void()>& comando) {
  ParaControle();
  comando();
  DoControle();
}

void Tfrmos::ParaControle() {
  CamposOs& c = controle_->campos;
  c.edtnumero = edtnumero->Text();
  c.edtdata = edtdata->Text();
  for (int i = 0; i < 7; ++i) c.id[i] = edtid[i]->Text();
  c.edtcodigo = edtcodigo->Text();
  c.edtcnpj = edtcnpj->Text();
  c.edtie = edtie->Text();
  c.edtnome = edtnome->Text();
  c.edtcep = edtcep->Text();
  c.edtfantasia = edtfantasia->Text();
  c.edtendereco = edtendereco->Text();
  c.edtnro = edtnro->Text();
  c.edtcomplemento = edtcomplemento->Text();
  c.edtbairro = edtbairro->Text();
  c.edtcidadecliente = edtcidadecliente->Text();
  c.edtufcliente = edtufcliente->Text();
  c.edtemail = edtemail->Text();
  c.edtfone = edtfone->Text();
  c.edtnomecontato = edtnomecontato->Text();
  c.edtfonecontato = edtfonecontato->Text();
  c.edtemailcontato = edtemailcontato->Text();
  for (int i = 0; i < 3; ++i) c.idcl[i] = edtidcl[i]->Text();
  c.edtobs = edtobs->Text();
  c.edtfunc = edtfunc->Text();
  c.edtnomefunc = edtnomefunc->Text();
  c.data_entrega = data_entrega->Text();
  c.hora_entrega = hora_entrega->Text();
  c.edtlembreteobj = edtlembreteobj->Text();
  c.edtobs_complementar = edtobs_complementar->Text();
  controle_->tipoobjeto.indice = cbtipoobjeto->ItemIndex();
  controle_->tipoos.indice = cbtipoos->ItemIndex();
  controle_->sit.indice = cbsit->ItemIndex();
}

void Tfrmos::DoControle() {
  mostrando_ = true;
  const CamposOs& c = controle_->campos;
  edtnumero->SetText(c.edtnumero);
  edtdata->SetText(c.edtdata);
  ListaOsCombo(cbtipoobjeto, controle_->tipoobjeto);
  for (int i = 0; i < 7; ++i) {
    edtid[i]->SetText(c.id[i]);
    lblid[i]->SetCaption(controle_->rotulo_id[i]);
  }
  edtcodigo->SetText(c.edtcodigo);
  edtcnpj->SetText(c.edtcnpj);
  edtie->SetText(c.edtie);
  edtnome->SetText(c.edtnome);
  edtcep->SetText(c.edtcep);
  edtfantasia->SetText(c.edtfantasia);
  edtendereco->SetText(c.edtendereco);
  edtnro->SetText(c.edtnro);
  edtcomplemento->SetText(c.edtcomplemento);
  edtbairro->SetText(c.edtbairro);
  edtcidadecliente->SetText(c.edtcidadecliente);
  edtufcliente->SetText(c.edtufcliente);
  edtemail->SetText(c.edtemail);
  edtfone->SetText(c.edtfone);
  edtnomecontato->SetText(c.edtnomecontato);
  edtfonecontato->SetText(c.edtfonecontato);
  edtemailcontato->SetText(c.edtemailcontato);
  ListaOsCombo(cbtipoos, controle_->tipoos);
  for (int i = 0; i < 3; ++i) {
    edtidcl[i]->SetText(c.idcl[i]);
    lblidcl[i]->SetCaption(controle_->rotulo_idcl[i]);
  }
  edtobs->SetText(c.edtobs);
  edtfunc->SetText(c.edtfunc);
  edtnomefunc->SetText(c.edtnomefunc);
  ListaOsCombo(cbsit, controle_->sit);
  data_entrega->SetText(c.data_entrega);
  hora_entrega->SetText(c.hora_entrega);
  edtlembreteobj->SetText(c.edtlembreteobj);
  if (edtobs_complementar->Text() != c.edtobs_complementar)
    edtobs_complementar->SetText(c.edtobs_complementar);
  const ValoresOs& v = controle_->valores;
  btcalcular->SetVisible(v.visiveis);
  btcalcular->SetEnabled(v.visiveis);
  const std::string* textos[] = {&v.servicos, &v.material, &v.despesas, &v.total};
  for (int i = 0; i < 4; ++i) {
    lblvalores[i]->SetVisible(v.visiveis);
    edtvalores[i]->SetVisible(v.visiveis);
    edtvalores[i]->SetText(shell::Trim(*textos[i]));
  }
  pgcos->SetActivePageIndex(controle_->pagina);
  MostraFaixas();
  mostrando_ = false;
  if (controle_->relido) MarcaLido();
  if (!controle_->foco.empty()) {
    const std::string foco = controle_->foco;
    controle_->foco.clear();
    if (auto* alvo = dynamic_cast<TControl*>(FindControl(foco))) alvo->SetFocus();
  }
  // A save moves to the execution page, which is then entered.
  const int anterior = pagina_mostrada_;
  pagina_mostrada_ = pgcos->ActivePageIndex();
  if (pgcos->ActivePage() == tabexecucao && anterior != pagina_mostrada_)
    ComandoPagina([this] { pagina_->entra(); });
}

}  // namespace vortaq::orders
