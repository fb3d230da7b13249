// The picture description window (see shell/images/frmedtfoto.h).
#include "shell/images/frmedtfoto.h"

#include <QImage>
#include <filesystem>
#include <system_error>

#include "components/tables/vortaq_table.h"
#include "shell/module/dm.h"
#include "shell/peer/servico_arquivos.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"

namespace vortaq::shell {

using namespace vortaq::ui;

QImage baixa_imagem_cliente(ServicoArquivos& arquivos, const std::string& arquivo) {
  QImage imagem;
  if (arquivo.empty()) return imagem;
  arquivos.recebe_arquivo_servidor(arquivos.pasta_dados() + "\\imagens", arquivo);
  const std::filesystem::path copia = std::filesystem::path(arquivos.pasta_temp()) / arquivo;
  std::error_code erro;
  if (!std::filesystem::exists(copia, erro)) return imagem;
  if (!imagem.load(QString::fromStdString(copia.string()), "JPEG")) imagem = QImage();
  std::filesystem::remove(copia, erro);
  return imagem;
}

Tfrmedtfoto::Tfrmedtfoto(db::TComponent* Owner, Tdm& modulo, ServicoArquivos* arquivos)
    : TForm(Owner), dm_(modulo), arquivos_(arquivos) {
  SetName("frmedtfoto");
  SetCaption("Visualização e edição de foto");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(640, 560);

  lbltitulo = NewHeading(this, this, "lbltitulo", "Visualização e informação da imagem",
                         {0, 8, 640, 30});

  foto = NewControl<TImage>(this, "foto", 16, 44, 608, 400);
  foto->Proportional = true;
  foto->Stretch = true;
  foto->Center = true;

  lbldescricao = NewControl<TLabel>(this, "lbldescricao", 16, 452, 200, 18);
  TFont rotulo;
  rotulo.Bold = true;
  rotulo.Color = clNavy;
  lbldescricao->SetFont(rotulo);
  lbldescricao->SetCaption("Descrição");
  edtdescricao = NewControl<TEdit>(this, "edtdescricao", 16, 472, 608, 28);
  edtdescricao->SetMaxLength(60);
  edtdescricao->SetCharCase(ecUpperCase);

  btsalvar = NewControl<TButton>(this, "btsalvar", 314, 512, 150, 36);
  btsalvar->SetCaption("ENTER - Salvar");
  btcancelar = NewControl<TButton>(this, "btcancelar", 474, 512, 150, 36);
  btcancelar->SetCaption("ESC - Cancelar");

  OnShow = [this](TObject* s) { FormShow(s); };
  btsalvar->OnClick = [this](TObject* s) { btsalvarClick(s); };
  btcancelar->OnClick = [this](TObject* s) { btcancelarClick(s); };
  edtdescricao->OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    if (key == VK_RETURN) {
      btsalvar->Click();
    } else if (key == VK_ESCAPE) {
      btcancelar->Click();
    } else {
      return;
    }
    key = 0;
  };
}

void Tfrmedtfoto::FormShow(TObject*) {
  TVORTAQTable& imagens = *dm_.tblcli2;
  edtdescricao->SetText(Trim(imagens.FieldByName("descricao")->AsString()));
  const std::string arquivo = Trim(imagens.FieldByName("arquivo")->AsString());
  if (arquivos_ != nullptr && !arquivo.empty()) {
    const QImage imagem = baixa_imagem_cliente(*arquivos_, arquivo);
    if (imagem.isNull()) {
      foto->Clear();
    } else {
      foto->SetPicture(imagem);
    }
  }
  edtdescricao->SetFocus();
  edtdescricao->SelectAll();
}

void Tfrmedtfoto::btsalvarClick(TObject*) {
  TVORTAQTable& imagens = *dm_.tblcli2;
  try {
    em_transacao(*dm_.dbdados, [&] {
      imagens.Edit();
      imagens.FieldByName("descricao")->SetAsString(edtdescricao->Text());
      imagens.Post();
    });
  } catch (...) {
    if (imagens.State() == db::dsEdit) imagens.Cancel();
    throw;
  }
  Close();
}

void Tfrmedtfoto::btcancelarClick(TObject*) { Close(); }

}  // namespace vortaq::shell
