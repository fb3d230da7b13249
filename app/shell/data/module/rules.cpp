// The display handlers of the module's fields and the product-note hook.
// Each handler reads the row its field is shown for (the field's own
// dataset, whose active record a grid moves) and never changes data.
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "db/datasets/data_set.h"
#include "rules/display/display.h"
#include "shell/module/dm.h"
#include "rules/money.h"

namespace vortaq::shell {

namespace {

// Needs a field that is attached to a dataset, as CriaCampos leaves them all.
db::TDataSet& DataSetDe(db::TField* campo) { return *dynamic_cast<db::TDataSet*>(campo->DataSet()); }

// A missing field and a null value both give nullopt, which lets the text functions tell "no
// value" from 0.
std::optional<double> Real(const db::TField* f) {
  if (f == nullptr || f->IsNull()) return std::nullopt;
  return f->AsFloat();
}
std::optional<double> Real(db::TDataSet& ds, const char* nome) { return Real(ds.FieldByName(nome)); }
std::optional<std::int32_t> Inteiro(db::TDataSet& ds, const char* nome) {
  const db::TField* f = ds.FieldByName(nome);
  if (f->IsNull()) return std::nullopt;
  return f->AsInteger();
}
std::optional<bool> Booleano(db::TDataSet& ds, const char* nome) {
  const db::TField* f = ds.FieldByName(nome);
  if (f->IsNull()) return std::nullopt;
  return f->AsBoolean();
}
std::string Texto(db::TDataSet& ds, const char* nome) { return ds.FieldByName(nome)->AsString(); }

using Calculo = std::function<std::string(db::TField* campo)>;

// Turns a function of the field into a display event that replaces the text outright. The event's
// last argument is ignored, so both of its values give the same text. The function is moved into
// the closure, which outlives the call to RegraDeTexto.
db::TFieldGetTextEvent Handler(Calculo calculo) {
  return [calculo = std::move(calculo)](db::TField* campo, std::string& texto, bool) {
    texto = calculo(campo);
  };
}

// Reads the columns from the field's own dataset, so the same function serves both qros and
// tblsistema.
std::string EnderecoCompleto(db::TField* campo) {
  db::TDataSet& ds = DataSetDe(campo);
  const std::string endereco = Texto(ds, "endereco"), nro = Texto(ds, "nro"),
                    complemento = Texto(ds, "complemento");
  return texto_endereco_completo({endereco, nro, complemento});
}

// hh:mm of the row's tempo.
std::string TempoExecucao(db::TField* campo) {
  return texto_tempo_execucao(Real(DataSetDe(campo), "tempo"));
}

}  // namespace

// Called by CriaCampos once for each field with a rule. The names are compared only then; the
// handler returned is what runs at each display. Handlers that capture this read the module's
// members at that moment, so they must not outlive it.
db::TFieldGetTextEvent Tdm::RegraDeTexto(const std::string& regra) {
  // This rule formats the field's own value, where most others read named columns of the row.
  if (regra == "M") return Handler([](db::TField* campo) { return texto_valor(Real(campo)); });
  if (regra == "qrosvl_total")
    return Handler([](db::TField* campo) {
      db::TDataSet& ds = DataSetDe(campo);
      return texto_vl_total({Real(ds, "total"), Real(ds, "mo"), Real(ds, "pc"), Real(ds, "despesas"),
                             Real(ds, "vl_juro"), Real(ds, "vl_desconto")});
    });
  if (regra == "qrosendereco_completo" || regra == "tblsistemaendereco_completo")
    return Handler(EnderecoCompleto);
  // The object's captions of an order are columns of "os" that only other
  // programs write: an order this one made has none, and shows its object
  // type's captions instead.
  if (regra == "qrosdesctipoobjeto" || regra.rfind("qrosdescid", 0) == 0) {
    // "qrosdesc" has 8 characters, so "qrosdescid1" reads the tblid column "id1". The first rule's
    // name does not follow that pattern and is mapped to "descricao".
    const std::string coluna = regra == "qrosdesctipoobjeto" ? "descricao" : regra.substr(8);
    // Not built with Handler, because the stored text has to stand whenever no caption is found.
    return [this, coluna](db::TField* campo, std::string& texto, bool) {
      texto = campo->AsString();
      // Text made only of spaces counts as none, like an empty one.
      if (texto.find_first_not_of(' ') != std::string::npos || tblid == nullptr) return;
      const db::TField* tipo = DataSetDe(campo).FindField("tipoobjeto");
      if (tipo == nullptr || tipo->IsNull()) return;
      try {
        // Opened on first need and inside the try, so a table that cannot be opened also leaves
        // the stored text.
        if (!tblid->Active()) tblid->Open();
        const db::Variant v = tblid->LookupUnfiltered("codigo", db::Variant(tipo->AsInteger()), coluna);
        // A null result leaves the text as stored.
        if (!v.IsNull()) texto = v.AsString();
      } catch (const std::exception&) {
        // Shown as stored: a caption is not worth an error box.
      }
    };
  }
  if (regra == "qrosdescpgto")
    return Handler([](db::TField* campo) {
      return texto_descpgto(Inteiro(DataSetDe(campo), "pgto"));
    });
  if (regra == "tblos7descstatus")
    return Handler([](db::TField* campo) {
      return texto_descstatus(Booleano(DataSetDe(campo), "status"));
    });
  if (regra == "tblos8tipo_status")
    return Handler([](db::TField* campo) {
      return texto_tipo_status(Inteiro(DataSetDe(campo), "tipo_item"));
    });
  if (regra == "tblos8descricao_impresso" || regra == "tblos8descricao_impresso_complemento") {
    // Worked out now and captured by value: regra is a reference that may be gone when the handler
    // runs.
    const bool complemento = regra == "tblos8descricao_impresso_complemento";
    return Handler([this, complemento](db::TField* campo) {
      db::TDataSet& ds = DataSetDe(campo);
      LinhaImpressao l;
      l.tipo_item = Inteiro(ds, "tipo_item");
      l.ref = Texto(ds, "ref");
      l.descricao = Texto(ds, "descricao");
      l.obs_pc = Texto(ds, "obs_pc");
      l.un = Texto(ds, "un");
      l.marca = Texto(ds, "marca");
      l.serie = Texto(ds, "serie");
      l.qtde = Real(ds, "qtde");
      l.valor = Real(ds, "valor");
      l.total = Real(ds, "total");
      // Only the main description takes qr_descricao. It is read through the module at each
      // display, so a later change to it takes effect without making the handler again.
      return complemento ? descricao_impresso_complemento(l) : descricao_impresso(l, qr_descricao);
    });
  }
  if (regra == "tblos10status")
    return Handler([](db::TField* campo) {
      db::TDataSet& ds = DataSetDe(campo);
      return texto_status_pagamento({Booleano(ds, "adiantamento"), Booleano(ds, "lcto_caixa")});
    });
  if (regra == "tblos10valor_extenso")
    return Handler([](db::TField* campo) {
      return texto_valor_extenso(Real(DataSetDe(campo), "valor"));
    });
  if (regra == "tblformadescevento")
    return Handler([](db::TField* campo) {
      return texto_descevento(Inteiro(DataSetDe(campo), "evento"));
    });
  if (regra == "tblpgtoparcelas")
    return Handler([](db::TField* campo) {
      // The conversion on the second branch is needed because nullopt and a plain integer have no
      // common type.
      return texto_parcelas(campo->IsNull() ? std::nullopt
                                            : std::optional<std::int32_t>(campo->AsInteger()));
    });
  if (regra == "tbllistaservtempo_execucao" || regra == "tbllistaservmotempo_execucao" ||
      regra == "tbllistaservfunctempo_execucao")
    return Handler(TempoExecucao);
  if (regra == "tbllistaservfunccomissao")
    return Handler([this](db::TField* campo) {
      db::TDataSet& ds = DataSetDe(campo);
      // Moves the employees to the row's one; with none matching the
      // current employee's commission stands.
      std::optional<double> comissao;
      // With the employees closed no commission is passed on, and the table is not opened just to
      // show a text.
      if (tblfunc->Active()) {
        tblfunc->Locate("codigo", db::Variant(ds.FieldByName("codigo")->AsInteger()), {});
        if (!tblfunc->IsEmpty()) comissao = Real(*tblfunc, "comissao");
      }
      return texto_comissao(Real(ds, "valor"), comissao);
    });
  // Ends up in the module's constructor through CriaCampos, so a misspelt rule shows at start and
  // not when a grid first draws the field.
  throw std::logic_error("no display rule " + regra);
}

// Runs at each data change of dtsprodutos, so it leaves at once unless pesquisa_prod is set and
// the products are open. With the data folder "/d" and codigo 15 the note is
// "/d/documentos/obsprod_15.txt".
void Tdm::dtsprodutosDataChange(db::TField*) {
  if (!pesquisa_prod || !tblprod->Active()) return;
  const std::string caminho = (pasta_dados ? pasta_dados() : std::string()) +
                              "/documentos/obsprod_" + tblprod->FieldByName("codigo")->AsString() +
                              ".txt";
  std::string texto;
  // When le_nota is set it takes the place of the file read below.
  if (le_nota) {
    texto = le_nota(caminho);
  } else {
    // Binary mode passes the bytes on unchanged, line ends included.
    std::ifstream in(caminho, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      texto = s.str();
    }
  }
  // Called even when there is no note, with an empty text, so the receiver is not left holding the
  // previous product's note.
  if (aplicacao) aplicacao(texto);
}

}  // namespace vortaq::shell
