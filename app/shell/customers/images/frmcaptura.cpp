// The capture window (see shell/images/frmcaptura.h).
#include "shell/images/frmcaptura.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cctype>

#include "shell/integration/dmacbr.h"
#include "shell/module/dm.h"
#include "rules/texts.h"
#include "shell/settings/workstation.h"
#include "ui/dialogs/alerts.h"

namespace vortaq::shell {

using namespace vortaq::ui;

namespace {

constexpr int kIntervalo = 300;

TImage* Imagem(TForm* form, const char* nome, int left, int top) {
  auto* i = NewControl<TImage>(form, nome, left, top, 400, 300);
  i->Stretch = true;
  i->Proportional = true;
  i->Center = true;
  return i;
}

}  // namespace

QImage le_imagem_arquivo(const std::string& arquivo) {
  std::string nome = arquivo;
  std::transform(nome.begin(), nome.end(), nome.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const char* formato = nullptr;
  if (nome.find(".bmp") != std::string::npos) formato = "BMP";
  if (nome.find(".png") != std::string::npos) formato = "PNG";
  if (nome.find(".jpg") != std::string::npos || nome.find(".jpeg") != std::string::npos) {
    formato = "JPEG";
  }
  if (nome.find(".gif") != std::string::npos) formato = "GIF";
  QImageReader leitor(QString::fromStdString(arquivo), formato);
  QImage imagem = leitor.read();
  if (imagem.isNull()) {
    throw EInvalidGraphic("Não foi possível ler a imagem " + arquivo + ": " +
                          leitor.errorString().toStdString());
  }
  return imagem;
}

Tfrmcaptura::Tfrmcaptura(db::TComponent* Owner, Tdm& modulo, Tdmacbr* integracao)
    : TForm(Owner), dm_(modulo), integracao_(integracao) {
  SetName("frmcaptura");
  SetCaption("Captura imagem da WEB CAM");
  SetBorderStyle(bsSingle);
  SetBorderIcons({biSystemMenu});
  SetPosition(poMainFormCenter);
  SetClientSize(848, 470);
  KeyPreview = true;

  placa_camera = NewControl<TShape>(this, "placa_camera", 16, 10, 816, 40);
  placa_camera->SetShape(stRoundRect);
  placa_camera->SetBrushColor(clCream);
  camera_titulo =
      NewHeading(this, this, "camera_titulo", "Captura de imagem", {16, 18, 816, 26});

  TFont rotulo;
  rotulo.Bold = true;
  rotulo.Color = clNavy;
  lblcamera = NewControl<TLabel>(this, "lblcamera", 16, 58, 400, 18);
  lblcamera->SetFont(rotulo);
  lblcamera->SetCaption("Imagem da WEB CAM");
  lblfoto = NewControl<TLabel>(this, "lblfoto", 432, 58, 400, 18);
  lblfoto->SetFont(rotulo);
  lblfoto->SetCaption("Imagem capturada");
  foto_camera = Imagem(this, "foto_camera", 16, 78);
  foto = Imagem(this, "foto", 432, 78);
  imagem_branca = NewControl<TImage>(this, "imagem_branca", 0, 0, 40, 30);
  QImage branca(40, 30, QImage::Format_RGB32);
  branca.fill(Qt::white);
  imagem_branca->SetPicture(branca);
  imagem_branca->SetVisible(false);

  cbtransparente = NewControl<TCheckBox>(this, "cbtransparente", 432, 384, 240, 24);
  cbtransparente->SetCaption("Ativar transparência");
  btcapturar = NewControl<TButton>(this, "btcapturar", 16, 418, 180, 38);
  btcapturar->SetCaption("F2 - Capturar");
  btcarregar = NewControl<TButton>(this, "btcarregar", 206, 418, 210, 38);
  btcarregar->SetCaption("F3 - Carregar do arquivo");
  btok = NewControl<TButton>(this, "btok", 528, 418, 140, 38);
  btok->SetCaption("&Ok");
  btcancelar = NewControl<TButton>(this, "btcancelar", 678, 418, 154, 38);
  btcancelar->SetCaption("ESC - Cancelar");

  Timer = new TTimer(this);
  Timer->SetName("Timer");
  Timer->SetEnabled(false);
  Timer->SetInterval(kIntervalo);

  OnShow = [this](TObject* s) { FormShow(s); };
  OnClose = [this](TObject*, TCloseAction&) { Timer->SetEnabled(false); };
  Timer->OnTimer = [this](TObject* s) { TimerTimer(s); };
  btcapturar->OnClick = [this](TObject* s) { btcapturarClick(s); };
  btcarregar->OnClick = [this](TObject* s) { btcarregarClick(s); };
  btok->OnClick = [this](TObject* s) { btokClick(s); };
  btcancelar->OnClick = [this](TObject* s) { btcancelarClick(s); };
  cbtransparente->OnClick = [this](TObject*) {
    foto->Transparent = cbtransparente->Checked();
    foto->Invalidate();
  };
  OnKeyDown = [this](TObject*, Word& key, TShiftState) {
    if (key == VK_F2 || (key == VK_RETURN && ActiveControl() != cbtransparente)) {
      btcapturar->Click();
    } else if (key == VK_F3) {
      btcarregar->Click();
    } else if (key == VK_ESCAPE) {
      btcancelar->Click();
    } else {
      return;
    }
    key = 0;
  };
}

Tfrmcaptura::~Tfrmcaptura() = default;

std::string Tfrmcaptura::endereco_camera() const {
  if (!dm_.tblpath->Active()) dm_.tblpath->Open();
  return Trim(dm_.tblpath->FieldByName("CAMERA_Host_IP")->AsString());
}

int Tfrmcaptura::qualidade() const {
  if (!dm_.tblpath->Active()) dm_.tblpath->Open();
  const int q = le_inteiro_path(dm_, "CAMERA_qualidade");
  return q <= 0 ? 30 : std::min(q, 100);
}

void Tfrmcaptura::FormShow(TObject*) {
  camera_ativa = false;
  Timer->SetInterval(kIntervalo);
  Timer->SetEnabled(true);
}

void Tfrmcaptura::TimerTimer(TObject*) {
  Timer->SetEnabled(false);
  leitor_.le(endereco_camera(), [this](const QImage& imagem) { Leu(imagem); });
}

void Tfrmcaptura::Leu(const QImage& imagem) {
  if (!imagem.isNull()) {
    foto_camera->SetPicture(imagem);
    placa_camera->SetBrushColor(clCream);
    TFont f = camera_titulo->Font();
    f.Color = clGreen;
    camera_titulo->SetFont(f);
    camera_titulo->SetCaption("CAPTURA DE IMAGEM - LENDO");
    camera_ativa = true;
  } else {
    placa_camera->SetBrushColor(clRed);
    TFont f = camera_titulo->Font();
    f.Color = clYellow;
    camera_titulo->SetFont(f);
    camera_titulo->SetCaption("CÂMERA NÃO ACESSÍVEL");
    camera_ativa = false;
    foto_camera->SetPicture(imagem_branca->Picture());
  }
  // The next read starts 300 ms after this one ended, while the window is
  // open.
  if (IsShowing()) Timer->SetEnabled(true);
}

void Tfrmcaptura::btcapturarClick(TObject*) {
  if (!camera_ativa) {
    MessageBeep();
    exibe_mensagem("Imagem não disponivel para captura. Câmera não conectada !", 0);
    return;
  }
  foto->SetPicture(foto_camera->Empty() ? imagem_branca->Picture() : foto_camera->Picture());
}

void Tfrmcaptura::btcarregarClick(TObject*) {
  if (integracao_ == nullptr) return;
  const std::string arquivo = integracao_->seleciona_imagem("", kFiltroImagens);
  if (arquivo.empty()) return;
  const QImage imagem = le_imagem_arquivo(arquivo);
  foto_camera->SetPicture(imagem);
  foto->SetPicture(imagem);
  capturou = true;
}

void Tfrmcaptura::btokClick(TObject*) {
  if (camera_ativa) {
    if (!capturou) btcapturar->Click();
  } else if (!capturou) {
    MessageBeep();
    exibe_mensagem("Camera não conectada e imagem não capturada !", 0);
    return;
  }
  const QImage imagem = foto->Picture().convertToFormat(QImage::Format_RGB32);
  if (!imagem.save(QStringLiteral("foto.jpg"), "JPEG", qualidade())) {
    throw EInvalidGraphic("Não foi possível gravar foto.jpg");
  }
  Close();
}

void Tfrmcaptura::btcancelarClick(TObject*) { Close(); }

}  // namespace vortaq::shell
