/*
 * Prints a known order into files whose text can be compared: its rows go into the shop, recorders
 * stand in for the print ports, and each report sent to visualiza or imprime is exported to a
 * numbered PDF that Texto reads back. SetUp writes the rows and notes first, then gives the
 * recorder its folder and turns the preview on; Ordem and Impressao then supply what the print
 * code needs. The expected lines repeat the inserted amounts, so rows and lines must change
 * together.
 */
#include "support/ordem_impressa.h"

#include <cstdio>
#include <filesystem>

#include "shell/module/dm.h"

namespace vortaq::orders::testing {

namespace {

// The amounts agree with one another: materials 71 + 180.125 = 251.125, labour 1.5 x 80 = 120 and
// expense 150 make 521.125, stored as 521.13. Less the advance of 100 it leaves 421.13, which the
// two instalments split as 210.56 + 210.57. The doubled quote in the customer's name is how SQL
// writes a single one.
const char* const kOrdem50 =
    "update sistema set fantasia='OFICINA SÃO JOÃO', razao='OFICINA SÃO JOÃO LTDA',"
    " email='loja@oficina.example';"
    "update configos set imprime_funcion=true, semref=false;"
    "insert into funcion (codigo,nome) values (90,'CARLOS MECÂNICO');"
    "insert into cliente (codigo,nome,endereco,numero,bairro,cep,cidade,uf,fone,email,cnpj,ie)"
    " values (900,'MARIA D''ÁVILA','RUA DAS FLORES','12','CENTRO','88000-000','FLORIANÓPOLIS',"
    "'SC','(48) 3333-4444','maria@example.com','529.982.247-25','ISENTO');"
    "insert into produtos (codigo,ref,descricao,un,marca,linha,custo,venda,qtde) values"
    " (9001,'TEC-PSL55','FILTRO DE ÓLEO','PC','TECFIL','FILTROS',20,35.5,10);"
    "insert into produtos (codigo,ref,descricao,un,custo,venda,qtde) values"
    " (9002,'PF-1020','PASTILHA DE FREIO','JG',100,180.125,10);"
    "insert into os1 (numero,codigo,qtde,custo,valor,total,serie,funcion,obs_pc,ordem) values"
    " (50,9001,2,20,35.5,71,'SN-77',90,null,1);"
    "insert into os1 (numero,codigo,qtde,custo,valor,total,serie,funcion,obs_pc,ordem) values"
    " (50,9002,1,100,180.125,180.125,null,90,'PASTILHA DIANTEIRA CERÂMICA',2);"
    "insert into os2 (numero,codigomo,descricao,un,qtde,valor,total,codigo,tempo) values"
    " (50,3,'ALINHAMENTO E BALANCEAMENTO','HR',1.5,80,120,90,1.25);"
    "insert into os5 (numero,descricao,un,qtde,valor,total,funcion) values"
    " (50,'GUINCHO','UN',1,150,150,90);"
    "insert into os10 (numero,data,descricao,documento,valor,forma,movimento,funcion,adiantamento,"
    "lcto_caixa) values (50,'2024-04-30','ADIANTAMENTO','ADT50',100,'DINHEIRO',1,90,true,true);"
    "insert into os3 (numero,dup,venc,valor,pgto,forma) values"
    " (50,'50-1','2024-06-01',210.56,false,'CARTAO CREDITO');"
    "insert into os3 (numero,dup,venc,valor,pgto,forma) values"
    " (50,'50-2','2024-07-01',210.57,false,'BOLETO');"
    "insert into os (numero,data,filial,codigo,tipoobjeto,id1,id2,id3,id4,id5,obs,status,"
    "despesas,mo,pc,total,vl_recebido,vl_saldo,vl_desconto,taxa_desconto,vl_juro,funcion,tipoos,"
    "id1cl,id2cl,id3cl,status_baixar,nomecontato,fonecontato,emailcontato,desctipoos,descid1cl,"
    "descid2cl,descid3cl,desctipoobjeto,descid1,descid2,descid3,descid4,descid5,data_entrega,"
    "hora_entrega,situacao,pgto) values (50,'2024-04-30',1,900,1,'ABC1D23','GOL 1.6','2015',"
    "'PRATA','85000','Barulho ao frear','O',150,120,251.125,521.13,100,421.13,0,0,0,90,1,"
    "'85000','1/2 TANQUE','FREIO FAZENDO BARULHO',0,'JOÃO','(48) 99999-0000','joao@example.com',"
    "'REVISÃO','KM entrada','Combustível','Defeito','VEÍCULO','Placa','Modelo','Ano','Cor','KM',"
    "'2024-05-03','17:30:00',1,0);";

}  // namespace

// Columns are counted in characters, not bytes: "Serviços" has 9 bytes but 8 characters, so at n =
// 12 it gets 4 blanks. n must not be negative.
std::string L(const std::string& x, int n) {
  std::string r;
  int k = 0;
  for (std::size_t i = 0; i < x.size() && k < n;) {
    std::size_t len = 1;
    const auto c = static_cast<unsigned char>(x[i]);
    // The lead byte tells how many bytes the character takes: "Ó" starts with 0xC3, so its two
    // bytes are copied together and the cut does not fall between them.
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    r += x.substr(i, len);
    i += len;
    ++k;
  }
  return r + std::string(static_cast<std::size_t>(n - k), ' ');
}

// Counts bytes, which suits amounts made of digits, commas and points. x may have 14 bytes at
// most, since the subtraction is unsigned and would wrap.
std::string V(const std::string& x) { return std::string(14 - x.size(), ' ') + x; }

// The second line shows the row's own obs_pc text in place of the product's description, and its
// 180.125 appears as 180,12. The labour line has blanks where the unit goes, though its row holds
// HR.
const std::vector<std::string> kLinhasPadrao = {
    L("Material", 12) + " " + L("TEC-PSL55", 13) + " " + L("FILTRO DE ÓLEO", 45) + " PC" +
        V("2,00") + " x " + V("35,50") + " = " + V("71,00"),
    L("Material", 12) + " " + L("PF-1020", 13) + " " + L("PASTILHA DIANTEIRA CERÂMICA", 45) +
        " JG" + V("1,00") + " x " + V("180,12") + " = " + V("180,12"),
    L("Serviços", 12) + " " + L("3", 13) + " " + L("ALINHAMENTO E BALANCEAMENTO", 45) + "   " +
        V("1,50") + " x " + V("80,00") + " = " + V("120,00"),
    L("Despesas", 12) + " " + std::string(13, ' ') + " " + L("GUINCHO", 45) + " UN" + V("1,00") +
        " x " + V("150,00") + " = " + V("150,00"),
    L("Pagamento", 12) + " " + L("ADT50", 13) + " " + L("ADIANTAMENTO", 45) +
        std::string(21, ' ') + L("DINHEIRO", 20) + "  (-100,00)",
};

const std::string kComplemento = "Marca : TECFIL        Número de Série : SN-77";

// The number comes from the PDFs recorded so far, so the first is saida1.pdf, and entries at the
// same index of saidas, paginas and pdfs belong to one output.
void SaidaGravada::grava(report::TReport& r, const std::string& tipo) {
  saidas.push_back(tipo);
  const std::string pdf = pasta + "/saida" + std::to_string(pdfs.size() + 1) + ".pdf";
  paginas.push_back(r.Prepare());
  r.ExportToPdf(pdf);
  pdfs.push_back(pdf);
}

void SaidaGravada::visualiza(report::TReport& r, bool modal) {
  grava(r, modal ? "visualiza modal" : "visualiza");
}

void SaidaGravada::imprime(report::TReport& r) { grava(r, "imprime"); }

// The base runs first, since Sql and Pasta work on the shop it sets up.
void ImpressaoTeste::SetUp() {
  OrdemTeste::SetUp();
  Sql(kOrdem50);
  portas.notas["C:\\dados\\os|os_obs_50.txt"] = "Cliente pediu orçamento das pastilhas.\r\n";
  portas.notas["C:\\dados\\os|os_obs_padrao.txt"] = "Obrigado pela preferência!\r\n";
  saida.pasta = Pasta();
  Visualizar(true);
}

std::string ImpressaoTeste::Pasta() const { return loja->LocalFolder(); }

shell::Tdm& ImpressaoTeste::Ordem() { return Modulo(50); }

// The ports point into this fixture, so they hold only while the test object lives.
PortasImpressao ImpressaoTeste::Impressao() {
  PortasImpressao p;
  p.mensagens = &portas;
  p.bipe = &portas;
  p.notas = &portas;
  p.saida = &saida;
  p.dialogo = &dialogo;
  p.email = &email;
  p.relogio = &portas.relogio;
  p.pasta_trabalho = Pasta();
  return p;
}

void ImpressaoTeste::Local(const std::string& sql) {
  Para();
  loja->Local().Run(sql);
  loja->Close();
}

// There is no where clause, so every row of path is set.
void ImpressaoTeste::Visualizar(bool sim) {
  Local(std::string("update path set preview=") + (sim ? "true" : "false") + ";");
}

// The path is quoted to keep one with blanks in one piece, and the tool's error output is dropped
// so that only page text comes back.
std::string ImpressaoTeste::Texto(const std::string& pdf, double passo) {
  std::string out;
  const std::string comando =
      "pdftotext -layout -fixed " + std::to_string(passo) + " '" + pdf + "' - 2>/dev/null";
  FILE* pipe = ::popen(comando.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace vortaq::orders::testing
