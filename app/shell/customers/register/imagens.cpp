// The register's pictures: the "Imagens" page over tblcli2, the pictures of
// tblcli's current customer, whose files live in the data folder's
// "imagens" behind the peer file service.
#include <filesystem>
#include <system_error>

#include "components/tables/vortaq_table.h"
#include "shell/customers/exporta_imagem.h"
#include "shell/customers/frmcadcli.h"
#include "shell/images/frmcaptura.h"
#include "shell/images/frmedtfoto.h"
#include "shell/images/frmimagem.h"
#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "shell/peer/servico_arquivos.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;
namespace fs = std::filesystem;

std::string nome_imagem_cliente(const Instante& a) {
  return "cli" + zeros_esquerda(a.data.ano, 4) + zeros_esquerda(a.data.mes, 2) +
         zeros_esquerda(a.data.dia, 2) + zeros_esquerda(a.hora.hora, 2) +
         zeros_esquerda(a.hora.minuto, 2) + zeros_esquerda(a.hora.segundo, 2) +
         zeros_esquerda(a.milissegundos, 3) + ".jpg";
}

std::string nome_exportacao_jpg(const std::string& escolhido) {
  return fs::path(escolhido).has_extension() ? escolhido : escolhido + ".jpg";
}

namespace {

TButton* Botao(TForm* form, TWinControl* pai, const char* nome, const char* texto, int top) {
  auto* b = new TButton(form);
  b->SetName(nome);
  b->SetParent(pai);
  b->SetBounds(784, top, 168, 28);
  b->SetCaption(texto);
  return b;
}

}  // namespace

void Tfrmcadcli::CriaImagens() {
  tabimagens = new TTabSheet(this);
  tabimagens->SetName("tabimagens");
  tabimagens->SetPageControl(pgc);
  tabimagens->SetCaption("Imagens");
  dbgridimagens = new TDBGrid(this);
  dbgridimagens->SetName("dbgridimagens");
  dbgridimagens->SetParent(tabimagens);
  dbgridimagens->SetBounds(4, 4, 770, 152);
  dbgridimagens->AddColumn("descricao", "Descrição da imagem", 480);
  dbgridimagens->AddColumn("arquivo", "Nome do arquivo", 260);
  dbgridimagens->SetDataSource(dm_.dtscli2);
  btnovaimagem = Botao(this, tabimagens, "btnovaimagem", "INS - Nova imagem", 2);
  btverimagem = Botao(this, tabimagens, "btverimagem", "ENTER - Ver imagem", 33);
  btapagaimagem = Botao(this, tabimagens, "btapagaimagem", "DEL - Apagar imagem", 64);
  bteditadescricao = Botao(this, tabimagens, "bteditadescricao", "F2 - Editar descrição", 95);
  btexportaimagem = Botao(this, tabimagens, "btexportaimagem", "Exportar imagem", 126);

  btnovaimagem->OnClick = [this](TObject* s) { btnovaimagemClick(s); };
  btverimagem->OnClick = [this](TObject* s) { btverimagemClick(s); };
  btapagaimagem->OnClick = [this](TObject* s) { btapagaimagemClick(s); };
  bteditadescricao->OnClick = [this](TObject* s) { bteditadescricaoClick(s); };
  btexportaimagem->OnClick = [this](TObject* s) { btexportaimagemClick(s); };
  dbgridimagens->OnEnter = [this](TObject*) { EntraGrade(); };
  dbgridimagens->OnDblClick = [this](TObject* s) { btverimagemClick(s); };
  // The keys its buttons name act on the pictures.
  dbgridimagens->OnKeyDown = [this](TObject* s, Word& key, TShiftState) {
    switch (key) {
      case VK_RETURN: btverimagemClick(s); break;
      case VK_INSERT: btnovaimagemClick(s); break;
      case VK_DELETE: btapagaimagemClick(s); break;
      case VK_F2: bteditadescricaoClick(s); break;
      case VK_ESCAPE: Close(); break;
      default: return;
    }
    key = 0;
  };
}

void Tfrmcadcli::btnovaimagemClick(TObject*) {
  {
    Tfrmcaptura captura(nullptr, dm_, portas_.integracao);
    captura.ShowModal();
  }
  std::error_code erro;
  if (!fs::exists("foto.jpg", erro)) return;
  const Instante agora = portas_.relogio->agora();
  const std::string nome = nome_imagem_cliente(agora);
  fs::rename("foto.jpg", nome, erro);
  if (erro) return;
  if (portas_.arquivos != nullptr) {
    // A failed upload still gets its row: viewing it then shows nothing.
    portas_.arquivos->envia_arquivo_servidor(PastaImagens(), nome,
                                             (fs::current_path() / nome).string());
  }
  fs::remove(nome, erro);
  TVORTAQTable& imagens = *dm_.tblcli2;
  if (!imagens.Active()) imagens.Open();
  try {
    em_transacao(*dm_.dbdados, [&] {
      imagens.Append();
      imagens.FieldByName("codigo")->SetAsInteger(
          std::stoi(std::string(1, '0').append(somente_numeros(edtcodigo->Text()))));
      imagens.FieldByName("descricao")
          ->SetAsString("FOTO CAPTURADA EM " + texto_data(agora.data) + " " +
                        zeros_esquerda(agora.hora.hora, 2) + ":" +
                        zeros_esquerda(agora.hora.minuto, 2) + ":" +
                        zeros_esquerda(agora.hora.segundo, 2));
      imagens.FieldByName("arquivo")->SetAsString(nome);
      imagens.Post();
    });
  } catch (...) {
    if (imagens.State() == db::dsInsert) imagens.Cancel();
    throw;
  }
  bteditadescricaoClick(nullptr);
}

void Tfrmcadcli::btverimagemClick(TObject*) {
  TVORTAQTable& imagens = *dm_.tblcli2;
  const std::string arquivo =
      imagens.Active() && !imagens.IsEmpty() ? Trim(imagens.FieldByName("arquivo")->AsString())
                                             : std::string();
  if (arquivo.empty()) {
    MessageBeep();
    exibe_mensagem("Não existe imagem para visualizar !", 0);
    return;
  }
  if (portas_.arquivos == nullptr) return;
  const QImage imagem = baixa_imagem_cliente(*portas_.arquivos, arquivo);
  if (imagem.isNull()) return;
  Tfrmimagem viewer(nullptr);
  viewer.foto->SetPicture(imagem);
  viewer.SetCaption(Trim(imagens.FieldByName("descricao")->AsString()) + " " + arquivo);
  viewer.ShowModal();
}

void Tfrmcadcli::btapagaimagemClick(TObject*) {
  TVORTAQTable& imagens = *dm_.tblcli2;
  const bool tem = imagens.Active() && !imagens.IsEmpty() &&
                   !imagens.FieldByName("codigo")->AsString().empty();
  MessageBeep();
  if (!tem) {
    exibe_mensagem("Não existe imagem para excluir !", 0);
    return;
  }
  if (!exibe_mensagem("A imagem selecionada será excluída ?!", 1)) return;
  // The file stays in the images folder.
  em_transacao(*dm_.dbdados, [&] { imagens.Delete(); });
}

void Tfrmcadcli::bteditadescricaoClick(TObject*) {
  TVORTAQTable& imagens = *dm_.tblcli2;
  if (!imagens.Active() || imagens.IsEmpty()) return;
  Tfrmedtfoto janela(nullptr, dm_, portas_.arquivos);
  janela.imagem_tipo = 0;
  janela.ShowModal();
}

void Tfrmcadcli::btexportaimagemClick(TObject*) {
  TVORTAQTable& imagens = *dm_.tblcli2;
  if (portas_.integracao == nullptr || portas_.arquivos == nullptr || !imagens.Active() ||
      imagens.IsEmpty()) {
    return;
  }
  const std::string arquivo = Trim(imagens.FieldByName("arquivo")->AsString());
  ui::TSaveDialog& d = *portas_.integracao->Selecionar_arquivo_salvar;
  d.Title = "Salvar arquivo...";
  d.FileName = arquivo;
  d.Filter = "Arquivos JPG|*.jpg";
  if (!d.Execute() || d.FileName.empty()) return;
  const std::string destino = nome_exportacao_jpg(d.FileName);
  portas_.arquivos->recebe_arquivo_servidor(PastaImagens(), arquivo);
  const fs::path copia = fs::path(portas_.arquivos->pasta_temp()) / arquivo;
  std::error_code erro;
  if (!fs::exists(copia, erro)) return;
  fs::copy_file(copia, destino, fs::copy_options::overwrite_existing);
  fs::remove(copia, erro);
}

}  // namespace vortaq::shell
