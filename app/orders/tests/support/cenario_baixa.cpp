#include "support/cenario_baixa.h"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>

#include "components/queries/vortaq_query.h"
#include "db/values/time_stamp.h"
#include "shell/module/dm.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"

namespace vortaq::orders::testing {

int CriaOsRica(shop::testing::ShopFixture& loja) {
  shop::ShopDatabase& s = loja.Shop();
  s.RunInTransaction(
      "UPDATE cliente SET nome='JOANA D''ARC' WHERE codigo=7;\n"
      "UPDATE sistema SET OS_Numero_sequencial=OS_Numero_sequencial+1,movimento=movimento+1;");
  const int n = static_cast<int>(s.Number("SELECT OS_Numero_sequencial FROM sistema"));
  const std::string a = std::to_string(static_cast<long long>(s.Number("SELECT movimento FROM sistema")));
  const std::string os = std::to_string(n);
  s.RunInTransaction(
      "INSERT INTO os (numero,data,filial,status,status_baixar,codigo,funcion,tipoobjeto,id1,id2,"
      "id3,id4,id5,descid1,descid2,descid3,descid4,descid5,desctipoobjeto,desctipoos,despesas,mo,"
      "pc,total,vl_recebido,vl_saldo) VALUES (" + os +
      ",'2024-05-01',1,'O',1,7,2,1,'ABC1D23','GOL 1.0','2019','PRATA','45000','Placa','Modelo',"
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

void PreparaCaso(shop::testing::ShopFixture& loja, const CasoBaixa& caso) {
  loja.Shop().Run(std::string("UPDATE configos SET pdv=") + (caso.pdv ? "TRUE" : "FALSE") + ";");
  const char* colunas = "INSERT INTO venda1 (venc,valor,pgto,forma,evento,numero,saldo,vlnominal) VALUES ";
  std::string sql = "DELETE FROM venda1;\n";
  auto linha = [&](const std::string& valores) { sql += colunas + ("(" + valores + ");\n"); };
  linha("'2024-05-01',100,TRUE,'DINHEIRO',6,NULL,100,100");
  linha("'2024-05-02',50,FALSE,'VALE COMPRAS',5,'90000001',NULL,NULL");
  linha("'2024-06-01',34.68,FALSE,'CREDIÁRIO',1,NULL,NULL,33.33");
  linha("'2024-07-01',34.66,FALSE,'CREDIÁRIO',1,NULL,NULL,33.33");
  linha("'2024-07-31',34.66,FALSE,'CREDIÁRIO',1,NULL,NULL,33.33");
  linha("'2024-06-15',100,FALSE,'CREDIÁRIO',1,NULL,NULL,100");
  if (caso.convenio) linha("'2024-05-02',200,TRUE,'CONVÊNIO',7,NULL,200,NULL");
  const std::string dinheiro = caso.convenio ? "400" : "600";
  linha("'2024-05-02'," + dinheiro + ",TRUE,'DINHEIRO',0,NULL," + dinheiro + ",NULL");
  loja.Local().Run(sql);
  loja.Close();
}

ContextoBaixa Contexto(shell::Tdm& dm, Portas& portas, const CasoBaixa& caso) {
  ContextoBaixa c(dm);
  c.notas = &portas;
  c.relogio = &portas.relogio;
  c.quementrou = "1";
  c.lancar_os_completa_convenio = caso.linha;
  c.turno_numero = kTurno;
  c.nome_do_computador = kTerminal;
  c.ip_local = kIp;
  c.vltotal = 1000 + caso.juros - caso.desconto;
  return c;
}

namespace {

std::string json_texto(const std::string& t) {
  std::string r = "\"";
  for (unsigned char ch : t) {
    if (ch == '"' || ch == '\\') {
      r += '\\';
      r += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      r += b;
    } else {
      r += static_cast<char>(ch);
    }
  }
  return r + "\"";
}

std::string dois_digitos(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string linhas_json(shop::ShopDatabase& db, const shop::ShopTable& t) {
  auto q = db.Query("SELECT * FROM " + t.Name);
  q->Open();
  std::string r = "[";
  for (q->First(); !q->Eof(); q->Next()) {
    if (r.size() > 1) r += ",";
    r += "{";
    bool primeiro = true;
    for (const auto& c : t.Columns) {
      using T = shop::ColumnType;
      if (c.Type == T::Memo || c.Type == T::Graphic) continue;
      const db::TField* f = q->FieldByName(c.Name);
      std::string v;
      if (f->IsNull()) {
        v = "null";
      } else {
        switch (c.Type) {
          case T::Integer:
          case T::LargeInt:
          case T::AutoInc: v = std::to_string(f->AsLargeInt()); break;
          case T::Float: {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", f->AsFloat());
            v = b;
            break;
          }
          case T::Boolean: v = f->AsBoolean() ? "true" : "false"; break;
          case T::Date: {
            int a = 0, m = 0, d = 0;
            db::DecodeDate(f->AsDateTime(), a, m, d);
            v = json_texto(std::to_string(a) + "-" + dois_digitos(m) + "-" + dois_digitos(d));
            break;
          }
          case T::Time: {
            int h = 0, m = 0, s = 0, ms = 0;
            db::DecodeTime(f->AsDateTime(), h, m, s, ms);
            v = json_texto(dois_digitos(h) + ":" + dois_digitos(m) + ":" + dois_digitos(s));
            break;
          }
          default: v = json_texto(f->AsString()); break;
        }
      }
      r += (primeiro ? "" : ",") + json_texto(c.Name) + ":" + v;
      primeiro = false;
    }
    r += "}";
  }
  q->Close();
  return r + "]";
}

}  // namespace

std::string TabelasJson(shop::testing::ShopFixture& loja) {
  std::string r = "{";
  for (const auto& t : shop::ShopTables()) {
    const bool local = t.Place != shop::TablePlace::Shop;
    if (local && t.Name != "venda1") continue;
    if (r.size() > 1) r += ",";
    r += json_texto(t.Name) + ":" + linhas_json(local ? loja.Local() : loja.Shop(), t);
  }
  loja.Close();
  return r + "}";
}

ResultadoModelo RodaModelo(const std::string& antes, const std::string& depois, int numero,
                           const CasoBaixa& caso, const Portas& portas, bool ou_ausente) {
  std::string tamanhos = "{", colunas = "{";
  for (const auto& t : shop::ShopTables()) {
    std::string tt, cc;
    for (const auto& c : t.Columns) {
      using T = shop::ColumnType;
      if (c.Type == T::Memo || c.Type == T::Graphic) continue;
      cc += (cc.empty() ? "" : ",") + json_texto(c.Name);
      if (c.Type == T::Text || c.Type == T::FixedText)
        tt += (tt.empty() ? "" : ",") + json_texto(c.Name) + ":" + std::to_string(c.Size);
    }
    tamanhos += (tamanhos.size() > 1 ? "," : "") + json_texto(t.Name) + ":{" + tt + "}";
    colunas += (colunas.size() > 1 ? "," : "") + json_texto(t.Name) + ":[" + cc + "]";
  }
  tamanhos += "}";
  colunas += "}";
  const shell::Instante i = portas.relogio.instante;
  char data[16], hora[16];
  std::snprintf(data, sizeof data, "%04d-%02d-%02d", i.data.ano, i.data.mes, i.data.dia);
  std::snprintf(hora, sizeof hora, "%02d:%02d:%02d", i.hora.hora, i.hora.minuto, i.hora.segundo);
  char valores[256];
  std::snprintf(valores, sizeof valores,
                "\"desconto\":%.17g,\"percentual\":%.17g,\"juros\":%.17g,\"vltotal\":%.17g",
                caso.desconto, caso.percentual, caso.juros, 1000 + caso.juros - caso.desconto);
  const std::string contexto = std::string("{\"os\":") + std::to_string(numero) + "," + valores +
                               ",\"quementrou\":\"1\",\"F\":" + (caso.linha ? "true" : "false") +
                               ",\"turno\":" + std::to_string(kTurno) + ",\"terminal\":" +
                               json_texto(kTerminal) + ",\"ip\":" + json_texto(kIp) +
                               ",\"data\":\"" + data + "\",\"hora\":\"" + hora + "\"}";
  const std::string arquivo = "modelo_baixa.json";
  {
    std::ofstream f(arquivo, std::ios::binary);
    f << "{\"antes\":" << antes << ",\"depois\":" << depois << ",\"tamanhos\":" << tamanhos
      << ",\"colunas\":" << colunas << ",\"contexto\":" << contexto << "}";
  }
  const std::string comando = std::string("python3 ") + ORDERS_TESTS_DIR +
                              "/settlement/modelo_baixa.py " + arquivo +
                              (ou_ausente ? " --ou-ausente" : "") + " 2>&1";
  ResultadoModelo r;
  FILE* p = popen(comando.c_str(), "r");
  if (p == nullptr) return r;
  char b[4096];
  while (std::fgets(b, sizeof b, p) != nullptr) r.saida += b;
  const int estado = pclose(p);
  r.confere = WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
  return r;
}

FalhaNaInstrucao::FalhaNaInstrucao(components::TVORTAQQuery& q, std::string inicio, int k)
    : q_(q) {
  auto minusculas = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  q_.BeforeExecute = [this, inicio = minusculas(inicio), k, minusculas](db::TObject*) {
    if (!contando_ && minusculas(q_.Text()).rfind(inicio, 0) == 0) contando_ = true;
    if (!contando_) return;
    if (++vistas_ == k) {
      disparou_ = true;
      throw std::runtime_error("falha provocada na instrução " + std::to_string(k));
    }
  };
}

FalhaNaInstrucao::~FalhaNaInstrucao() { q_.BeforeExecute = nullptr; }

}  // namespace vortaq::orders::testing
