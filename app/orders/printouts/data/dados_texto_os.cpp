// The order read for a text printout; the contract is in
// orders/printouts/dados_texto_os.h.
#include "orders/printouts/dados_texto_os.h"

#include "db/datasets/data_set.h"
#include "orders/order/portas_os.h"
#include "shell/module/dm.h"

namespace vortaq::orders {

namespace {

std::string texto(db::TDataSet& ds, const char* campo) {
  return ds.FieldByName(campo)->DisplayText();
}

void reabre(db::TDataSet& ds) {
  ds.Close();
  ds.Open();
}

// Look-up fields are filled from the datasets that were open when their
// owner read its rows.
void abre_consultas(shell::Tdm& dm) {
  if (!dm.tblprod->Active()) dm.tblprod->Open();
  if (dm.tblcli->Active()) return;
  dm.tblcli->Open();
  db::TDataSet& os = *dm.qros;
  const db::Variant numero = os.FieldByName("numero")->Value();
  reabre(os);
  if (!numero.IsNull()) os.Locate("numero", numero, {});
}

LojaTextoOs le_loja(db::TDataSet& s) {
  return {texto(s, "fantasia"), texto(s, "razao"),    texto(s, "endereco"), texto(s, "bairro"),
          texto(s, "cidade"),   texto(s, "uf"),       texto(s, "telefone"), texto(s, "email"),
          texto(s, "cnpj"),     texto(s, "ie")};
}

OrdemTextoOs le_ordem(db::TDataSet& os) {
  OrdemTextoOs o;
  o.numero = texto(os, "numero");
  o.data = texto(os, "data");
  o.dtbaixa = texto(os, "dtbaixa");
  o.codigo = texto(os, "codigo");
  o.obs = texto(os, "obs");
  o.desctipoobjeto = texto(os, "desctipoobjeto");
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    o.descid[i] = texto(os, ("descid" + n).c_str());
    o.id[i] = texto(os, ("id" + n).c_str());
  }
  o.desctipoos = texto(os, "desctipoos");
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    o.descidcl[i] = texto(os, ("descid" + n + "cl").c_str());
    o.idcl[i] = texto(os, ("id" + n + "cl").c_str());
  }
  o.pc = texto(os, "pc");
  o.mo = texto(os, "mo");
  o.despesas = texto(os, "despesas");
  o.total = texto(os, "total");
  o.vl_recebido = texto(os, "vl_recebido");
  o.vl_saldo = texto(os, "vl_saldo");
  return o;
}

ClienteTextoOs le_cliente(db::TDataSet& os) {
  return {texto(os, "nome"),     texto(os, "endereco"), texto(os, "bairro"),
          texto(os, "cidade"),   texto(os, "uf"),       texto(os, "telefone"),
          texto(os, "email"),    texto(os, "cnpj"),     texto(os, "ie")};
}

template <class F>
void cada_linha(db::TDataSet& ds, F f) {
  for (ds.First(); !ds.Eof(); ds.Next()) f(ds);
}

}  // namespace

std::vector<std::string> linhas_da_nota(const std::string& texto) {
  std::vector<std::string> linhas;
  std::string linha;
  bool aberta = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      linhas.push_back(linha);
      linha.clear();
      aberta = false;
    } else {
      linha += c;
      aberta = true;
    }
  }
  if (aberta) linhas.push_back(linha);
  return linhas;
}

DadosTextoOs le_dados_texto_os(shell::Tdm& dm, NotasOs* notas) {
  abre_consultas(dm);
  DadosTextoOs d;
  reabre(*dm.tblsistema);
  d.loja = le_loja(*dm.tblsistema);
  d.ordem = le_ordem(*dm.qros);
  d.cliente = le_cliente(*dm.qros);

  reabre(*dm.tblos1);
  cada_linha(*dm.tblos1, [&](db::TDataSet& l) {
    d.materiais.push_back({texto(l, "ref"), texto(l, "descricao"), texto(l, "obs_pc"),
                           texto(l, "un"), texto(l, "qtde"), texto(l, "valor"), texto(l, "total"),
                           texto(l, "serie")});
  });
  reabre(*dm.tblos2);
  cada_linha(*dm.tblos2, [&](db::TDataSet& l) {
    d.servicos.push_back({texto(l, "codigomo"), texto(l, "descricao"), texto(l, "un"),
                          texto(l, "qtde"), texto(l, "valor"), texto(l, "total")});
  });
  reabre(*dm.tblos5);
  cada_linha(*dm.tblos5, [&](db::TDataSet& l) {
    d.despesas.push_back({"", texto(l, "descricao"), texto(l, "un"), texto(l, "qtde"),
                          texto(l, "valor"), texto(l, "total")});
  });
  if (!dm.tblos10->Active()) dm.tblos10->Open();
  cada_linha(*dm.tblos10, [&](db::TDataSet& l) {
    d.pagamentos.push_back({texto(l, "data"), texto(l, "valor"), texto(l, "forma")});
  });

  if (notas != nullptr) {
    // The note is a courtesy of the printout: a service that does not
    // answer leaves it out rather than stopping the print.
    try {
      d.nota = linhas_da_nota(
          notas->le_texto(notas->pasta_dados() + "\\os", "os_obs_" + d.ordem.numero + ".txt"));
    } catch (const std::exception&) {
      d.nota.clear();
    }
  }
  return d;
}

}  // namespace vortaq::orders
