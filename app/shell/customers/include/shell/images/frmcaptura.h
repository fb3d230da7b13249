// Tfrmcaptura, "Captura imagem da WEB CAM": takes a snapshot of the
// network camera the workstation's settings name (CAMERA_Host_IP of
// "path"), or loads a picture file, and writes the result as "foto.jpg" in
// the working directory at the JPEG quality CAMERA_qualidade (30 when
// empty). The caller looks for that file after the window closes.
//
// While the window is open the camera is read every 300 ms after the
// previous read has ended, through LeitorCamera: the window never waits
// for the camera. A picture turns the plate cream with "CAPTURA DE IMAGEM
// - LENDO" in green; any failure turns it red with "CÂMERA NÃO ACESSÍVEL"
// in yellow and blanks the live picture. camera_ativa tells which.
//
// A picture file is chosen in the user's pictures folder (his home when he
// has none), the pictures the window reads offered first.
#pragma once

#include <string>

#include "shell/images/leitor_camera.h"
#include "ui/controls/controls.h"
#include "ui/forms/forms.h"

namespace vortaq::shell {

class Tdm;
class Tdmacbr;

// The picture dialog's filter: the files le_imagem_arquivo reads, then
// every file.
inline constexpr const char* kFiltroImagens =
    "Imagens|*.jpg;*.jpeg;*.png;*.bmp;*.JPG;*.JPEG;*.PNG;*.BMP|Todos os arquivos|*";

class Tfrmcaptura : public ui::TForm {
 public:
  // integracao gives the picture-file dialog; may be null (F3 then does
  // nothing).
  Tfrmcaptura(db::TComponent* Owner, Tdm& modulo, Tdmacbr* integracao);
  ~Tfrmcaptura() override;
  std::string ClassName() const override { return "Tfrmcaptura"; }

  bool camera_ativa = false;
  bool capturou = false;

  ui::TShape* placa_camera;
  ui::TLabel* camera_titulo;
  ui::TLabel* lblcamera;
  ui::TImage* foto_camera;
  ui::TLabel* lblfoto;
  ui::TImage* foto;
  ui::TImage* imagem_branca;
  ui::TCheckBox* cbtransparente;
  ui::TButton* btcapturar;
  ui::TButton* btcarregar;
  ui::TButton* btok;
  ui::TButton* btcancelar;
  ui::TTimer* Timer;

  void FormShow(ui::TObject* Sender);
  void TimerTimer(ui::TObject* Sender);
  void btcapturarClick(ui::TObject* Sender);
  void btcarregarClick(ui::TObject* Sender);
  void btokClick(ui::TObject* Sender);
  void btcancelarClick(ui::TObject* Sender);

  // The camera's address and the JPEG quality, from "path".
  std::string endereco_camera() const;
  int qualidade() const;
  // A camera read is running.
  bool lendo() const { return leitor_.lendo(); }

 private:
  void Leu(const QImage& imagem);

  Tdm& dm_;
  Tdmacbr* integracao_;
  LeitorCamera leitor_;
};

// Reads a picture file by its lower-cased name: ".bmp", ".png", ".jpg" or
// ".jpeg", ".gif"; any other name is read as whatever it holds. A file
// that is no picture raises ui::EInvalidGraphic.
QImage le_imagem_arquivo(const std::string& arquivo);

}  // namespace vortaq::shell
