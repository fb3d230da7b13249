/*
 * Builds a settlement in the demo shop, gives the posting its context and sets the result against
 * a model. A test writes the order with CriaOsRica and its payments with PreparaCaso, takes
 * TabelasJson before and after the posting, and passes both texts to RodaModelo. The amount 1000
 * ties the steps together: it is the total of the inserted order and the base from which Contexto
 * and RodaModelo each work out vltotal. The functions that open the fixture's databases close them
 * before returning, so that a data module can start on the same folder.
 */
#include "support/cenario_baixa.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "components/queries/vortaq_query.h"
#include "shell/module/dm.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"

namespace vortaq::orders::testing {

int CriaOsRica(shop::testing::ShopFixture& loja) {
  shop::ShopDatabase& s = loja.Shop();
  s.RunInTransaction(
      "UPDATE cliente SET nome='JOANA D''ARC' WHERE codigo=7;\n"
      "UPDATE sistema SET OS_Numero_sequencial=OS_Numero_sequencial+1,movimento=movimento+1;");
  // The counters are read back after the transaction that raised them, so the new rows carry the
  // number and the movement just taken.
  const int n = static_cast<int>(s.Number("SELECT OS_Numero_sequencial FROM sistema"));
  // Number gives a floating value; without the cast std::to_string would write decimals into the
  // SQL, such as 12.000000 for 12.
  const std::string a = std::to_string(static_cast<long long>(s.Number("SELECT movimento FROM sistema")));
  const std::string os = std::to_string(n);
  // The amounts must agree across the tables: parts 300 + 110.5 = 410.5, labour 250 + 80 = 330,
  // expense 259.5, together 1000. The advance of 100 leaves the balance of 900, and its os10 and
  // caixa rows share one document and one movement. Changing a line means changing the order's
  // totals too, and the 1000 used further down.
  s.RunInTransaction(
      "INSERT INTO os (numero,data,filial,status,status_baixar,codigo,funcion,tipoobjeto,id1,id2,"
      "id3,id4,id5,descid1,descid2,descid3,descid4,descid5,desctipoobjeto,desctipoos,despesas,mo,"
      "pc,total,vl_recebido,vl_saldo) VALUES (" + os +
      ",'2024-05-01',1,'O',0,7,2,1,'ABC1D23','GOL 1.0','2019','PRATA','45000','Placa','Modelo',"
      "'Ano','Cor','KM','VEÍCULO','CONSERTO',259.5,330,410.5,1000,100,900);\n"
      "INSERT INTO os1 (numero,codigo,qtde,custo,valor,total,custototal,funcion,ordem) VALUES (" +
      os + ",15,1,187,300,300,187,2,1);\n"
      "INSERT INTO os1 (numero,codigo,qtde,custo,valor,total,custototal,funcion,ordem) VALUES (" +
      os + ",2,2,32.5,55.25,110.5,65,2,2);\n"
      "INSERT INTO os2 (numero,codigomo,descricao,un,qtde,valor,total,codigo) VALUES (" + os +
      ",5,'TROCA DA BOMBA D''ÁGUA','HR',1,250,250,3);\n"
      "INSERT INTO os2 (numero,codigomo,descricao,un,qtde,valor,total,codigo) VALUES (" + os +
      ",2,'ALINHAMENTO','HR',1,80,80,NULL);\n"
      "INSERT INTO os5 (numero,descricao,un,qtde,valor,total,funcion) VALUES (" + os +
      ",'GUINCHO','UN',1,259.5,259.5,4);\n"
      "INSERT INTO os10 (numero,data,descricao,documento,valor,forma,movimento,funcion,data_lcto,"
      "hora_lcto,adiantamento,lcto_caixa) VALUES (" + os +
      ",'2024-05-01','ADIANTAMENTO','ADT" + os + "',100,'DINHEIRO'," + a +
      ",2,'2024-05-01','10:00:00',TRUE,TRUE);\n"
      "INSERT INTO caixa (data,hora,descricao,documento,entrada,saida,forma,movimento,"
      "movimentocaixa,id,terminal,status,origem,caixa,cc) VALUES ('2024-05-01','10:00:00',"
      "'ADIANTAMENTO OS " + os + "','ADT" + os + "',100,0,'DINHEIRO'," + a + "," + a +
      ",37,'CAIXA01','INCLUSÃO','OS',1,1);");
  loja.Close();
  return n;
}

// The option and the voucher live in the shop's database, while the payments go to the
// workstation's local one. Both are rewritten on each call, so cases can follow one another on the
// same fixture.
void PreparaCaso(shop::testing::ShopFixture& loja, const CasoBaixa& caso) {
  loja.Shop().Run(std::string("UPDATE configos SET pdv=") + (caso.pdv ? "TRUE" : "FALSE") + ";");
  // A voucher pays once: a case set up again finds it unspent.
  loja.Shop().Run("UPDATE cp SET baixado=FALSE WHERE documento='90000001';");
  const char* colunas = "INSERT INTO venda1 (venc,valor,pgto,forma,evento,numero,saldo,vlnominal) VALUES ";
  // Emptying the table first keeps the rows of an earlier case out of this one.
  std::string sql = "DELETE FROM venda1;\n";
  auto linha = [&](const std::string& valores) { sql += colunas + ("(" + valores + ");\n"); };
  linha("'2024-05-01',100,TRUE,'DINHEIRO',6,NULL,100,100");
  linha("'2024-05-02',50,FALSE,'VALE COMPRAS',5,'90000001',NULL,NULL");
  // The three instalments come to 104.00 against a nominal 99.99 (3 x 33.33); the odd cents sit in
  // the first one, 34.68 against 34.66.
  linha("'2024-06-01',34.68,FALSE,'CREDIÁRIO',1,NULL,NULL,33.33");
  linha("'2024-07-01',34.66,FALSE,'CREDIÁRIO',1,NULL,NULL,33.33");
  linha("'2024-07-31',34.66,FALSE,'CREDIÁRIO',1,NULL,NULL,33.33");
  linha("'2024-06-15',100,FALSE,'CREDIÁRIO',1,NULL,NULL,100");
  if (caso.convenio) linha("'2024-05-02',200,TRUE,'CONVÊNIO',7,NULL,200,NULL");
  // Cash makes room for the convênio: 200 + 400 or 600 alone, so the payments add up to the same
  // sum in both kinds of case.
  const std::string dinheiro = caso.convenio ? "400" : "600";
  linha("'2024-05-02'," + dinheiro + ",TRUE,'DINHEIRO',0,NULL," + dinheiro + ",NULL");
  loja.Local().Run(sql);
  loja.Close();
}

// The context keeps plain pointers to portas and its clock, so portas must outlive it.
ContextoBaixa Contexto(shell::Tdm& dm, Portas& portas, const CasoBaixa& caso, const RetratoOs& lido) {
  ContextoBaixa c(dm, lido);
  c.notas = &portas;
  c.relogio = &portas.relogio;
  c.quementrou = "1";
  c.lancar_os_completa_convenio = caso.linha;
  c.turno_numero = kTurno;
  c.nome_do_computador = kTerminal;
  c.ip_local = kIp;
  // With interest of 10 and a discount of 50 this gives 960. The percentage takes no part, and
  // RodaModelo repeats the same sum, so the two must change together.
  c.vltotal = 1000 + caso.juros - caso.desconto;
  return c;
}

std::string TabelasJson(shop::testing::ShopFixture& loja) {
  // This calls the overload that walks the tables and asks the lambda for the rows of each; its
  // flag local picks the database to query.
  const std::string r = orders::testing::TabelasJson([&](const shop::ShopTable& t, bool local) {
    auto q = (local ? loja.Local() : loja.Shop()).Query("SELECT * FROM " + t.Name);
    q->Open();
    const std::string linhas = LinhasJson(*q, t);
    q->Close();
    return linhas;
  });
  loja.Close();
  return r;
}

// Passes the model the same inputs that Contexto gives the posting, with date and time taken from
// the test's fixed clock, so that stamped columns can be compared too.
ResultadoModelo RodaModelo(const std::string& antes, const std::string& depois, int numero,
                           const CasoBaixa& caso, const Portas& portas, bool ou_ausente) {
  const shell::Instante i = portas.relogio.instante;
  char data[16], hora[16];
  std::snprintf(data, sizeof data, "%04d-%02d-%02d", i.data.ano, i.data.mes, i.data.dia);
  std::snprintf(hora, sizeof hora, "%02d:%02d:%02d", i.hora.hora, i.hora.minuto, i.hora.segundo);
  char valores[256];
  // Seventeen significant digits bring a double back unchanged, so the model starts from exactly
  // the same amounts.
  std::snprintf(valores, sizeof valores,
                "\"desconto\":%.17g,\"percentual\":%.17g,\"juros\":%.17g,\"vltotal\":%.17g",
                caso.desconto, caso.percentual, caso.juros, 1000 + caso.juros - caso.desconto);
  const std::string contexto = std::string("{\"os\":") + std::to_string(numero) + "," + valores +
                               ",\"quementrou\":\"1\",\"F\":" + (caso.linha ? "true" : "false") +
                               ",\"turno\":" + std::to_string(kTurno) + ",\"terminal\":" +
                               Json(kTerminal) + ",\"ip\":" + Json(kIp) +
                               ",\"data\":\"" + data + "\",\"hora\":\"" + hora + "\"}";
  return RodaModeloBaixa(antes, depois, contexto, "modelo_baixa.json", ou_ausente);
}

// Works through the query's BeforeExecute hook, which sees the text of a statement before it runs.
// The hook holds this object's address, so the object must stay in place, and the query must
// outlive it.
FalhaNaInstrucao::FalhaNaInstrucao(components::TVORTAQQuery& q, std::string inicio, int k)
    : q_(q) {
  auto minusculas = [](std::string s) {
    // std::tolower needs a value in the range of unsigned char; the bytes of accented letters may
    // be negative as plain char.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  q_.BeforeExecute = [this, inicio = minusculas(inicio), k, minusculas](db::TObject*) {
    // Once the prefix is met, counting stays on whatever the later texts are. With k = 1 the
    // matching statement itself fails; with k = 3 it is the second one after it.
    if (!contando_ && minusculas(q_.Text()).rfind(inicio, 0) == 0) contando_ = true;
    if (!contando_) return;
    // The count goes on past k, so the failure is raised once and a later retry on the same query
    // goes through.
    if (++vistas_ == k) {
      disparou_ = true;
      throw std::runtime_error("falha provocada na instrução " + std::to_string(k));
    }
  };
}

// Without this the query would call into a destroyed object at its next statement.
FalhaNaInstrucao::~FalhaNaInstrucao() { q_.BeforeExecute = nullptr; }

}  // namespace vortaq::orders::testing
