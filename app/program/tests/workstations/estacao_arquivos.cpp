// A workstation of the shop in a process of its own, for the tests of the
// shop over its programs: the whole program started headless on its folder
// (already pointed at the server), which then does through its own file
// routines what its windows do with files, and prints what it got.
//
//   estacao_arquivos <pasta> grava <rotulo>
//     saves an order (its note "Nota da estação <rotulo>" and a document
//     uploaded), a customer picture uploaded with its row; prints
//     "OS <numero>" and "FOTO <arquivo>"
//   estacao_arquivos <pasta> le <numero> <arquivo>
//     reads that order's note and document and that customer picture;
//     prints "NOTA <texto>", "DOC <bytes>" and "FOTO <largura>x<altura>"
// ORDENS_SERVICO_PORTA_ARQUIVOS names the file service's port, as for the
// program. The exit code is 0 when the main window opened and every step
// worked, else 1.
#include <QApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "components/engine/engine_unit.h"
#include "components/queries/vortaq_query.h"
#include "orders/windows/portas_paginas.h"
#include "orders/windows/portas_programa.h"
#include "shell/customers/exporta_imagem.h"
#include "shell/images/frmedtfoto.h"
#include "program/window/frmprinc.h"
#include "shell/module/dm.h"
#include "shell/peer/servico_arquivos.h"
#include "program/start/desatendido.h"
#include "program/start/programa.h"
#include "rules/clock.h"

namespace {

using namespace vortaq;
namespace fs = std::filesystem;

std::string Valor(shell::Tdm& dm, const std::string& select) {
  components::TVORTAQQuery q(nullptr);
  q.SetSessionName(dm.qru->SessionName());
  q.SetDatabaseName(dm.qru->DatabaseName());
  q.SetSQLText(select);
  q.Open();
  const std::string v = q.IsEmpty() ? "" : q.Fields()[0]->AsString();
  q.Close();
  return v;
}

void Executa(shell::Tdm& dm, const std::string& sql) {
  components::TVORTAQQuery q(nullptr);
  q.SetSessionName(dm.qru->SessionName());
  q.SetDatabaseName(dm.qru->DatabaseName());
  q.SetSQLText(sql);
  q.ExecSQL();
}

bool Grava(shell::Programa& p, const std::string& rotulo) {
  shell::Tdm& dm = p.modulo();
  shell::ServicoArquivos& arquivos = p.principal().arquivos();
  Executa(dm, "INSERT INTO os (nome, status, codigo) VALUES ('CLIENTE " + rotulo + "', 'O', 1)");
  const std::string numero = Valor(dm, "SELECT MAX(numero) FROM os WHERE nome='CLIENTE " + rotulo + "'");
  orders::NotasServicoArquivos notas(arquivos);
  const std::string os = notas.pasta_dados() + "\\os";
  bool ok = notas.grava_texto("Nota da estação " + rotulo, os, "os_obs_" + numero + ".txt");
  std::printf("NOTA_GRAVADA %d\n", ok);
  const std::string documento = fs::absolute("orcamento-" + rotulo + ".pdf").string();
  {
    FILE* f = std::fopen(documento.c_str(), "wb");
    const std::string bytes = "%PDF-1.4 orçamento da estação " + rotulo;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  orders::ArquivosServico documentos(arquivos);
  const bool doc = documentos.envia(os, "os-" + numero + "_orcamento.pdf", documento);
  std::printf("DOC_ENVIADO %d\n", doc);
  // A picture as the capture window leaves it, named as the register names
  // it; the second workstation's second is another.
  shell::Instante agora = shell::relogio_do_sistema().agora();
  agora.hora.segundo = rotulo == "A" ? 1 : 2;
  const std::string foto = shell::nome_imagem_cliente(agora);
  QImage imagem(rotulo == "A" ? 64 : 48, 32, QImage::Format_RGB32);
  imagem.fill(rotulo == "A" ? Qt::red : Qt::blue);
  const std::string origem = fs::absolute(foto).string();
  imagem.save(QString::fromStdString(origem), "JPG");
  const bool enviada = arquivos.envia_arquivo_servidor(arquivos.pasta_dados() + "\\imagens", foto, origem);
  fs::remove(origem);
  Executa(dm, "INSERT INTO cliente2 (codigo, descricao, arquivo) VALUES (1, 'FOTO " + rotulo +
                  "', '" + foto + "')");
  std::printf("FOTO_ENVIADA %d\nOS %s\nFOTO %s\n", enviada, numero.c_str(), foto.c_str());
  return ok && doc && enviada;
}

bool Le(shell::Programa& p, const std::string& numero, const std::string& foto) {
  shell::ServicoArquivos& arquivos = p.principal().arquivos();
  orders::NotasServicoArquivos notas(arquivos);
  const std::string os = notas.pasta_dados() + "\\os";
  std::printf("NOTA %s\n", notas.le_texto(os, "os_obs_" + numero + ".txt").c_str());
  orders::ArquivosServico documentos(arquivos);
  const std::string doc = documentos.recebe(os, "os-" + numero + "_orcamento.pdf");
  std::printf("DOC %s\n", doc.empty() ? "" : std::to_string(fs::file_size(doc)).c_str());
  const QImage imagem = shell::baixa_imagem_cliente(arquivos, foto);
  std::printf("FOTO %dx%d\n", imagem.width(), imagem.height());
  return !doc.empty() && !imagem.isNull();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string pasta = argv[1];
  const std::string acao = argv[2];
  QApplication app(argc, argv);
  components::InitializeComponentsUnit();
  shell::OpcoesPrograma opcoes;
  if (const char* porta = std::getenv("ORDENS_SERVICO_PORTA_ARQUIVOS"))
    opcoes.portas.arquivos = static_cast<std::uint16_t>(std::atoi(porta));
  int codigo = 1;
  {
    fs::current_path(pasta);
    // Nobody answers a window here: each is written to stderr and given up.
    const shell::Desatendido desatendido;
    shell::Programa programa(opcoes);
    programa.mostra();
    if (programa.principal().entrou) {
      try {
        const bool ok = acao == "grava" ? Grava(programa, argv[3])
                                        : argc > 4 && Le(programa, argv[3], argv[4]);
        codigo = ok ? 0 : 1;
      } catch (const std::exception& e) {
        std::printf("ERRO %s\n", e.what());
      }
    } else {
      std::printf("ERRO a janela principal não abriu\n");
    }
    programa.principal().Close();
  }
  components::FinalizeComponentsUnit();
  std::fflush(stdout);
  return codigo;
}
