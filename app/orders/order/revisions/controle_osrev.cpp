// The revision window's controller; the contract is in
// orders/order/controle_osrev.h.
#include "orders/order/controle_osrev.h"

#include <cmath>
#include <vector>
#include <string_view>

#include "components/queries/vortaq_query.h"
#include "components/tables/vortaq_table.h"
#include "library/values/number_text.h"
#include "library/values/rtl_errors.h"
#include "shell/module/dm.h"
#include "rules/money.h"
#include "rules/texts.h"
#include "shell/scripts/transaction.h"
#include "rules/sql/sql_lit.h"
#include "shell/workflow/module_oficina.h"
#include "shell/workflow/sequences.h"

namespace vortaq::orders {

namespace {

using components::TVORTAQTable;

std::string texto_osrev(db::TDataSet& d, const char* campo) {
  if (!d.Active()) return "";
  auto* f = d.FindField(campo);
  return f == nullptr || f->IsNull() ? std::string() : f->AsString();
}

void reabre_osrev(TVORTAQTable& t) {
  t.Close();
  t.SetFilter("");
  t.SetFiltered(false);
  t.Open();
}

bool localiza_osrev(db::TDataSet& d, const char* campo, const std::string& valor) {
  const std::string v = shell::Trim(valor);
  if (v.empty() || !shell::e_numerico(v) || v.size() > 9) return false;
  return d.Locate(campo, db::Variant(static_cast<std::int32_t>(std::stol(v))), {});
}

// "dd/mm/yyyy" → the date; the conversion error otherwise.
shell::Data le_data_osrev(const std::string& t) {
  if (!shell::data_valida(t)) throw EConvertError("'" + t + "' is not a valid date");
  const std::string s = shell::Trim(t);
  const auto a = s.find('/');
  const auto b = s.find('/', a + 1);
  return {std::stoi(s.substr(b + 1)), std::stoi(s.substr(a + 1, b - a - 1)),
          std::stoi(s.substr(0, a))};
}

// A distance as typed; the conversion error when it is not a number.
double distancia(const std::string& t) {
  long double v = 0;
  if (!TryTextToFloat(shell::Trim(t), ',', v))
    throw EConvertError("'" + t + "' is not a valid floating point value");
  return static_cast<double>(v);
}

double divide(double a, double b) {
  if (b == 0) throw EZeroDivide();
  return a / b;
}

}  // namespace

// Days of the proleptic Gregorian calendar, 30/12/1899 being day 0.
double dias_de_data(const shell::Data& d) {
  const int y = d.ano - (d.mes <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (d.mes + (d.mes > 2 ? -3 : 9)) + 2) / 5 + d.dia - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long desde_1970 = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<double>(desde_1970 + 25569);
}

shell::Data data_de_dias(double dias) {
  const long z0 = static_cast<long>(std::floor(dias)) - 25569 + 719468;
  const long era = (z0 >= 0 ? z0 : z0 - 146096) / 146097;
  const long doe = z0 - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int dia = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int mes = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int ano = static_cast<int>(yoe + era * 400 + (mes <= 2 ? 1 : 0));
  return {ano, mes, dia};
}

ControleOsrev::ControleOsrev(shell::Tdm& dm, const PortasOs& portas) : dm_(dm), portas_(portas) {}

bool ControleOsrev::pergunta(const std::string& t) {
  return portas_.mensagens->exibe_mensagem(t, 1);
}

void ControleOsrev::aviso(const std::string& t) { portas_.mensagens->exibe_mensagem(t, 0); }

void ControleOsrev::reabre_detalhes() {
  for (TVORTAQTable* t : {dm_.tblosrev1, dm_.tblosrev2, dm_.tblosrev3}) {
    t->Close();
    t->Open();
  }
}

void ControleOsrev::mostra_paginas_de_edicao() {
  visivel = {true, true, true, true, false, false};
  calculo_habilitado = false;
}

void ControleOsrev::reinicia(const std::string& funcionario) {
  campos.edtfuncionario = funcionario;
  campos.edtdescricao.clear();
  campos.edtref.clear();
  campos.edtdescprod.clear();
  campos.edtqtde.clear();
  campos.edtdespesa.clear();
  campos.edtcodserv.clear();
  campos.edtdescserv.clear();
  campos.edtdata = shell::texto_data(portas_.relogio->agora().data);
  setas_dados = false;
  pagina = pgdados;
}

void ControleOsrev::ativa() {
  components::TVORTAQQuery& rev = *dm_.qrosrev;
  rev.Close();
  rev.Open();
  reabre_detalhes();
  // The objects' customer names and the products' references are looked
  // up there.
  for (TVORTAQTable* t : {dm_.tblcli, dm_.tblprod})
    if (!t->Active()) t->Open();
  switch (tipoabertura) {
    case 0:
    case 4: {
      mostra_paginas_de_edicao();
      db::TDataSet& os = *dm_.qros;
      campos.edtcodigo = texto_osrev(os, "codigo");
      campos.edtnome = texto_osrev(os, "nome");
      campos.edtplaca = texto_osrev(os, "id1");
      reabre_osrev(*dm_.tblobjetos);
      dm_.tblobjetos->Locate("id1", db::Variant(campos.edtplaca), {});
      reabre_osrev(*dm_.tblfunc);
      localiza_osrev(*dm_.tblfunc, "codigo", texto_osrev(os, "funcion"));
      reinicia(texto_osrev(*dm_.tblfunc, "nome"));
      btcliente = btobjeto = btfuncionario = false;
      break;
    }
    case 1:
      mostra_paginas_de_edicao();
      campos.edtcodigo.clear();
      campos.edtnome.clear();
      campos.edtplaca.clear();
      reinicia("");
      btcliente = btobjeto = btfuncionario = true;
      break;
    case 2: {
      mostra_paginas_de_edicao();
      localiza_osrev(rev, "nro", std::to_string(revisaonro));
      auto* d = rev.FindField("data");
      campos.edtdata = d == nullptr || d->IsNull()
                           ? std::string()
                           : shell::texto_data(data_de_dias(d->AsDateTime()));
      campos.edtcodigo = texto_osrev(rev, "codigo");
      reabre_osrev(*dm_.tblcli);
      campos.edtnome = localiza_osrev(*dm_.tblcli, "codigo", campos.edtcodigo)
                           ? texto_osrev(*dm_.tblcli, "nome")
                           : "";
      reabre_osrev(*dm_.tblobjetos);
      campos.edtplaca = localiza_osrev(*dm_.tblobjetos, "codigo", texto_osrev(rev, "objeto"))
                            ? texto_osrev(*dm_.tblobjetos, "id1")
                            : "";
      reabre_osrev(*dm_.tblfunc);
      campos.edtfuncionario =
          localiza_osrev(*dm_.tblfunc, "codigo", texto_osrev(rev, "funcionario"))
              ? texto_osrev(*dm_.tblfunc, "nome")
              : "";
      campos.edtdescricao = texto_osrev(rev, "descricao");
      btcliente = btobjeto = false;
      btfuncionario = true;
      setas_dados = true;
      pagina = pgdados;
      break;
    }
    case 3:
      localiza_osrev(rev, "nro", std::to_string(revisaonro));
      visivel = {false, false, false, false, false, true};
      calculo_habilitado = false;
      reabre_osrev(*dm_.tblcli);
      if (localiza_osrev(*dm_.tblcli, "codigo", texto_osrev(rev, "codigo"))) {
        campos.edtcontatonome = texto_osrev(*dm_.tblcli, "nome");
        campos.edtcontatofone = texto_osrev(*dm_.tblcli, "fone");
        campos.edtcontatoemail = texto_osrev(*dm_.tblcli, "email");
      }
      btcliente = btobjeto = btfuncionario = false;
      pagina = pgcontato;
      break;
    default:
      break;
  }
  foco = pagina == pgdados ? "edtdescricao" : "";
}

bool ControleOsrev::troca_pagina(int nova) {
  if (tipoabertura != 2 || nova < 0 || nova > pgcontato || !visivel[nova]) return false;
  pagina = nova;
  return true;
}

void ControleOsrev::vai_para(int nova) {
  if (nova >= 0 && nova <= pgcontato && visivel[nova]) pagina = nova;
}

// --- Choosing ----------------------------------------------------------------

void ControleOsrev::escolhe_cliente() {
  if (!shell::Trim(campos.edtplaca).empty() && !shell::Trim(campos.edtnome).empty()) {
    pergunta("Carro e cliente já definidos!");
    return;
  }
  if (portas_.buscas == nullptr || !portas_.buscas->cliente()) return;
  const std::string codigo = texto_osrev(*dm_.tblcli, "codigo");
  if (shell::Trim(codigo) == "1") return;
  campos.edtnome = texto_osrev(*dm_.tblcli, "nome");
  campos.edtcodigo = codigo;
}

void ControleOsrev::escolhe_objeto() {
  if (portas_.buscas == nullptr || !portas_.buscas->objeto()) return;
  campos.edtplaca = texto_osrev(*dm_.tblobjetos, "id1");
  campos.edtcodigo = texto_osrev(*dm_.tblobjetos, "cliente");
  campos.edtnome = texto_osrev(*dm_.tblobjetos, "nome");
}

void ControleOsrev::escolhe_funcionario() {
  if (portas_.buscas == nullptr || !portas_.buscas->funcionario()) return;
  campos.edtfuncionario = texto_osrev(*dm_.tblfunc, "nome");
}

// --- Saving ------------------------------------------------------------------

void ControleOsrev::executa(const std::string& sql) {
  components::TVORTAQQuery& qru = *dm_.qru;
  qru.Close();
  qru.SetSQLText(sql);
  qru.ExecSQL();
}

void ControleOsrev::grava(const std::string& sql) {
  // Through the program's transaction: another workstation's lock is
  // waited for briefly and then told in Portuguese, as every save does.
  try {
    shell::em_transacao(*dm_.dbdados, [&] { executa(sql); });
  } catch (...) {
    dm_.qru->SetSQLText("");
    throw;
  }
}

std::string ControleOsrev::nro_atual() {
  return texto_osrev(*dm_.qrosrev, "nro");
}

void ControleOsrev::salva() {
  components::TVORTAQQuery& rev = *dm_.qrosrev;
  rev.Close();
  rev.Open();
  const std::string data_sql = shell::SqlLit::date(le_data_osrev(campos.edtdata));
  const std::string descricao = shell::SqlLit::text(campos.edtdescricao);
  // The object and the employee are whatever rows are current; an empty one
  // leaves a hole the engine refuses.
  const std::string objeto = texto_osrev(*dm_.tblobjetos, "codigo");
  const std::string funcionario = texto_osrev(*dm_.tblfunc, "codigo");
  std::string nro;
  if (tipoabertura == 0 || tipoabertura == 1 || tipoabertura == 4) {
    shell::Oficina oficina = shell::oficina_do_dm(dm_);
    nro = std::to_string(shell::proximo_numero_osrev(oficina));
    std::vector<std::string> sql;
    sql.push_back("insert into osrev (nro,codigo,objeto,data,descricao,funcionario) values(" +
                  nro + "," + campos.edtcodigo + "," + objeto + "," + data_sql + "," + descricao +
                  "," + funcionario + ");");
    if (tipoabertura == 4) {
      // The order's lines, as they stand now.
      // The material lines' descriptions are looked up in the products.
      for (TVORTAQTable* t : {dm_.tblprod, dm_.tblos1, dm_.tblos2, dm_.tblos5}) {
        if (!t->Active()) t->Open();
      }
      db::TDataSet& os1 = *dm_.tblos1;
      for (os1.First(); !os1.Eof(); os1.Next()) {
        const std::string codigo = texto_osrev(os1, "codigo");
        sql.push_back("insert into osrev1 (nro,codigo,qtde,descricao) values(" + nro + "," +
                      (codigo.empty() ? "null" : codigo) + "," +
                      shell::valor_sql(shell::valor_de_texto(texto_osrev(os1, "qtde"))) + "," +
                      shell::SqlLit::text(texto_osrev(os1, "descricao")) + ");");
      }
      db::TDataSet& os2 = *dm_.tblos2;
      for (os2.First(); !os2.Eof(); os2.Next()) {
        const std::string codigo = texto_osrev(os2, "codigomo");
        sql.push_back("insert into osrev2 (nro,codigo,descricao) values(" + nro + "," +
                      (codigo.empty() ? "null" : codigo) + "," +
                      shell::SqlLit::text(texto_osrev(os2, "descricao")) + ");");
      }
      db::TDataSet& os5 = *dm_.tblos5;
      for (os5.First(); !os5.Eof(); os5.Next())
        sql.push_back("insert into osrev3 (nro,descricao) values(" + nro + "," +
                      shell::SqlLit::text(texto_osrev(os5, "descricao")) + ");");
    }
    // The revision and the lines it copies stand or fall together.
    try {
      shell::em_transacao(*dm_.dbdados, [&] {
        for (const std::string& s : sql) executa(s);
      });
    } catch (...) {
      dm_.qru->SetSQLText("");
      throw;
    }
  } else {
    nro = std::to_string(revisaonro);
    grava("update osrev set data=" + data_sql + ",descricao=" + descricao +
          ",funcionario=" + funcionario + "where nro=" + nro + ";");
  }
  dm_.qru->SetSQLText("");
  rev.Close();
  rev.SetSQLText("select * from osrev where nro=" + nro);
  rev.Open();
  reabre_detalhes();
  pagina = pgprodutos;
  foco = "";
}

// --- Products ----------------------------------------------------------------

void ControleOsrev::novo_produto() {
  if (portas_.buscas == nullptr || !portas_.buscas->produto()) return;
  campos.edtref = texto_osrev(*dm_.tblprod, "ref");
  campos.edtdescprod = texto_osrev(*dm_.tblprod, "descricao");
  campos.edtqtde = shell::Trim(shell::formata_valor(1));
  foco = "edtqtde";
}

void ControleOsrev::salva_produto() {
  const std::string produto = texto_osrev(*dm_.tblprod, "codigo");
  if (produto.empty() || shell::Trim(campos.edtqtde).empty()) return;
  dm_.tblosrev1->Close();
  dm_.tblosrev1->Open();
  grava("insert into osrev1 (nro,codigo,qtde,descricao) values(" + nro_atual() + "," + produto +
        "," + shell::valor_sql(shell::valor_de_texto(campos.edtqtde)) + "," +
        shell::SqlLit::text(campos.edtdescprod) + ");");
  dm_.qru->SetSQLText("");
  dm_.tblosrev1->Close();
  dm_.tblosrev1->Open();
  campos.edtref.clear();
  campos.edtdescprod.clear();
  campos.edtqtde.clear();
}

void ControleOsrev::apaga_produto() {
  if (!pergunta("Deseja excluir o produto?")) return;
  TVORTAQTable& t = *dm_.tblosrev1;
  if (!t.Active()) t.Open();
  const std::string codigo = texto_osrev(t, "codigo");
  if (!codigo.empty()) {
    // Every line of that product in the revision goes.
    grava("delete from osrev1 where nro=" + nro_atual() + "and codigo=" + codigo);
    dm_.qru->SetSQLText("");
  } else {
    aviso("Não há produto para deletar!");
  }
  t.Close();
  t.Open();
}

// --- Services ----------------------------------------------------------------

void ControleOsrev::novo_servico() {
  if (portas_.buscas == nullptr || !portas_.buscas->servico()) return;
  campos.edtcodserv = texto_osrev(*dm_.tblservicos, "codigo");
  campos.edtdescserv = texto_osrev(*dm_.tblservicos, "descricao");
  foco = "edtdescserv";
}

void ControleOsrev::salva_servico() {
  const std::string codigo = shell::Trim(campos.edtcodserv);
  if (codigo.empty() || shell::Trim(campos.edtdescserv).empty()) return;
  // The code field is filled by the search only; anything else is refused
  // by the engine like any bad statement.
  grava("insert into osrev2 (nro,codigo,descricao) values(" + nro_atual() + "," + codigo + "," +
        shell::SqlLit::text(campos.edtdescserv) + ");");
  dm_.qru->SetSQLText("");
  dm_.tblosrev2->Close();
  dm_.tblosrev2->Open();
  campos.edtcodserv.clear();
  campos.edtdescserv.clear();
}

void ControleOsrev::apaga_servico() {
  if (!pergunta("Deseja excluir o serviço?")) return;
  TVORTAQTable& t = *dm_.tblosrev2;
  if (!t.Active()) t.Open();
  const std::string codigo = texto_osrev(t, "codigo");
  if (!codigo.empty()) {
    grava("delete from osrev2 where nro=" + nro_atual() + "and codigo=" + codigo);
    dm_.qru->SetSQLText("");
  } else {
    aviso("Não há serviço para deletar!");
  }
  t.Close();
  t.Open();
}

// --- Expenses ----------------------------------------------------------------

void ControleOsrev::nova_despesa() {
  campos.despesa_habilitada = true;
  foco = "edtdespesa";
}

void ControleOsrev::salva_despesa() {
  if (shell::Trim(campos.edtdespesa).empty()) return;
  dm_.tblosrev3->Close();
  dm_.tblosrev3->Open();
  grava("insert into osrev3 (nro,descricao) values(" + nro_atual() + "," +
        shell::SqlLit::text(campos.edtdespesa) + ");");
  dm_.qru->SetSQLText("");
  dm_.tblosrev3->Close();
  dm_.tblosrev3->Open();
  campos.edtdespesa.clear();
  campos.despesa_habilitada = false;
}

void ControleOsrev::apaga_despesa() {
  if (!pergunta("Deseja excluir despesa?")) return;
  TVORTAQTable& t = *dm_.tblosrev3;
  if (!t.Active()) t.Open();
  if (t.IsEmpty() || texto_osrev(t, "descricao").empty()) {
    aviso("Não há despesa para deletar!");
  } else {
    grava("delete from osrev3 where nro=" + nro_atual() +
          "and descricao=" + shell::SqlLit::text(texto_osrev(t, "descricao")));
    dm_.qru->SetSQLText("");
  }
  t.Close();
  t.Open();
}

// --- Distance calculation ------------------------------------------------------

void ControleOsrev::calculo_km() {
  campos.rgkm = -1;
  campos.edtkm.clear();
  campos.edtkmrevisao.clear();
  campos.lblresultado = "A ser definido";
  visivel[pgcalculo] = true;
  calculo_habilitado = true;
  pagina = pgcalculo;
}

void ControleOsrev::escolhe_periodo(int periodo) {
  campos.rgkm = periodo;
  static constexpr const char* kRotulos[] = {"KMs por dia", "KMs por semana", "KMs por mês"};
  if (periodo >= 0 && periodo <= 2) campos.lblkm = kRotulos[periodo];
}

void ControleOsrev::calcula() {
  if (campos.rgkm < 0 || campos.rgkm > 2) return;
  const double periodo = distancia(campos.edtkm);
  const double ate_revisao = distancia(campos.edtkmrevisao);
  double s = 0;
  if (campos.rgkm == 0) {
    s = divide(ate_revisao, periodo);
  } else {
    somapdia = divide(periodo, campos.rgkm == 1 ? 7.0 : 30.0);
    s = divide(ate_revisao, somapdia);
  }
  soma = s;
  const shell::Instante agora = portas_.relogio->agora();
  const double momento = dias_de_data(agora.data) +
                         (agora.hora.hora * 3600.0 + agora.hora.minuto * 60.0 +
                          agora.hora.segundo) / 86400.0;
  data = momento + soma;
  campos.lblresultado = shell::texto_data(data_de_dias(data));
}

void ControleOsrev::usa_data_calculada() {
  campos.edtdata = shell::texto_data(data_de_dias(data));
  escolhe_data();
}

void ControleOsrev::escolhe_data() {
  visivel[pgcalculo] = false;
  calculo_habilitado = false;
  pagina = pgdados;
}

}  // namespace vortaq::orders
