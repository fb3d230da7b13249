// The shop's tables, written out once. Sizes are the largest any reader of
// the column uses; the tables reached only through SQL have the columns
// their statements name, typed by the values written into them.
#include "shop/schema/shop_schema.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace vortaq::shop {
namespace {

using T = ColumnType;

// The lists below are written as plain literals and turned into the
// schema's strings in one loop: a list of thousands of strings built and
// destroyed in place took the compiler most of a minute.
struct Col {
  const char* Name;
  T Type;
  // Used for Text and FixedText alone, the two types whose SQL carries a length; the helpers below
  // set it to 0 for the rest.
  int Size;
};

// Txt becomes VARCHAR and Fix becomes CHAR in SqlTypeOf, each with its size in brackets. The name
// is kept as a bare pointer, so these helpers are meant for literals.
constexpr Col Txt(const char* Name, int Size) { return {Name, T::Text, Size}; }
constexpr Col Fix(const char* Name, int Size) { return {Name, T::FixedText, Size}; }
constexpr Col Int(const char* Name) { return {Name, T::Integer, 0}; }
constexpr Col Big(const char* Name) { return {Name, T::LargeInt, 0}; }
// Each table below that has such a column also makes it the primary index. Tables that refer to
// the number hold it as a plain Int: os.numero is Auto, os1.numero is Int. A second Auto there
// would number the lines instead of pointing at the order.
constexpr Col Auto(const char* Name) { return {Name, T::AutoInc, 0}; }
constexpr Col Flt(const char* Name) { return {Name, T::Float, 0}; }
constexpr Col Bool(const char* Name) { return {Name, T::Boolean, 0}; }
constexpr Col Dat(const char* Name) { return {Name, T::Date, 0}; }
constexpr Col Tim(const char* Name) { return {Name, T::Time, 0}; }
constexpr Col Memo(const char* Name) { return {Name, T::Memo, 0}; }
constexpr Col Pic(const char* Name) { return {Name, T::Graphic, 0}; }

// An index on one column, as written below.
struct Idx {
  // Empty marks the primary index. There is no separate flag for it: PrimaryIndex() and
  // CreateTableSql both go by the name, so a secondary index must have one.
  const char* Name;
  const char* Field;
  bool Unique;
  bool CaseInsensitive;
};

// The unique primary index on one column.
constexpr Idx Primary(const char* Field) { return {"", Field, true, false}; }
// A secondary index named after its one column.
constexpr Idx Key(const char* Field) { return {Field, Field, false, false}; }
// The same, comparing texts without regard to case (names, descriptions).
constexpr Idx NoCaseKey(const char* Field) { return {Field, Field, false, true}; }

// The double braces make a list of one field, with Descending left at its default. An index over
// several columns cannot be written as an Idx and needs a ShopIndex made by hand.
ShopIndex Index(const Idx& Written) {
  return {Written.Name, {{Written.Field}}, Written.Unique, Written.CaseInsensitive};
}

// The order written here is the order of the columns in CREATE TABLE.
std::vector<ShopColumn> Columns(std::initializer_list<Col> Written) {
  std::vector<ShopColumn> columns;
  columns.reserve(Written.size());
  for (const Col& c : Written) columns.push_back({c.Name, c.Type, c.Size});
  return columns;
}

// The order is kept, and it matters: Primary has to come first in a list, because PrimaryIndex()
// looks only at the front. Written later, it would get no PRIMARY KEY clause, and CreateTableSql
// would also pass over it among the secondary indexes, since its name is empty.
std::vector<ShopIndex> Indexes(std::initializer_list<Idx> Written) {
  std::vector<ShopIndex> indexes;
  indexes.reserve(Written.size());
  for (const Idx& i : Written) indexes.push_back(Index(i));
  return indexes;
}

// Adds to a list in place, for a table whose columns come partly from literals and partly from a
// loop, as with os.
void Append(std::vector<ShopColumn>& Columns, std::initializer_list<Col> More) {
  for (const Col& c : More) Columns.push_back({c.Name, c.Type, c.Size});
}

// Both ends are included: Numbered("id", 1, 10, 15) gives id1 to id10, each VARCHAR(15). A From
// above To gives no columns.
std::vector<ShopColumn> Numbered(const std::string& Stem, int From, int To, int Size) {
  std::vector<ShopColumn> columns;
  for (int i = From; i <= To; ++i) columns.push_back({Stem + std::to_string(i), T::Text, Size});
  return columns;
}

// Puts the parts one after another in the order given. The elements of an initializer list are
// const, so the columns are copied out of them, not moved.
std::vector<ShopColumn> Join(std::initializer_list<std::vector<ShopColumn>> Parts) {
  std::vector<ShopColumn> all;
  for (const auto& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The other three forms end here. An empty TextIndex makes ShopTableOptions leave out the whole
// TEXT INDEX clause and write the locale alone.
ShopTable Shop(const char* Name, std::vector<ShopColumn> Columns, std::vector<ShopIndex> Indexes,
               std::initializer_list<const char*> TextIndex = {}) {
  return {Name, TablePlace::Shop, std::move(Columns), std::move(Indexes),
          std::vector<std::string>(TextIndex.begin(), TextIndex.end())};
}

// For columns already built, with Join or by appending, beside indexes written as literals: os, id
// and objeto.
ShopTable Shop(const char* Name, std::vector<ShopColumn> Columns, std::initializer_list<Idx> Written,
               std::initializer_list<const char*> TextIndex = {}) {
  return Shop(Name, std::move(Columns), Indexes(Written), TextIndex);
}

// The usual form, with everything in literals. It is the only one of the four where the indexes
// may be left out, as the settings tables do.
ShopTable Shop(const char* Name, std::initializer_list<Col> Written,
               std::initializer_list<Idx> WrittenIndexes = {},
               std::initializer_list<const char*> TextIndex = {}) {
  return Shop(Name, Columns(Written), Indexes(WrittenIndexes), TextIndex);
}

// For literal columns with an index list built beforehand, as for produtos.
ShopTable Shop(const char* Name, std::initializer_list<Col> Written, std::vector<ShopIndex> Indexes,
               std::initializer_list<const char*> TextIndex = {}) {
  return Shop(Name, Columns(Written), std::move(Indexes), TextIndex);
}

// The place decides which database gets the table: CreateLocalTables makes these, and
// CreateShopDatabase leaves them out. They have no index of any kind, so CreateTableSql writes a
// single statement for each.
ShopTable Local(const char* Name, std::initializer_list<Col> Written) {
  return {Name, TablePlace::Local, Columns(Written), {}, {}};
}

// The numbered tables hang on a head table through its number: os1 to os10 carry numero from os,
// and osrev1 to osrev3 carry nro from osrev. No foreign key is written into the SQL, so keeping
// the rows in step is left to the programs that write them.
std::vector<ShopTable> Orders() {
  std::vector<ShopTable> tables;
  // The order. Customer data is copied into it by sibling programs; the
  // description columns are read by the order window and the printouts.
  std::vector<ShopColumn> os = Columns({
      Auto("numero"), Int("codigo_usuario"), Int("filial"), Dat("data"), Int("codigo"),
      Txt("cnpj", 20), Txt("ie", 20), Txt("nome", 80), Txt("fantasia", 60), Txt("cep", 9),
      Txt("endereco", 60), Txt("nro", 10), Txt("complemento", 15), Txt("bairro", 30),
      Txt("idcidade", 10), Txt("cidade", 30), Txt("uf", 2), Txt("telefone", 50), Txt("email", 60),
      Txt("nomecontato", 40), Txt("fonecontato", 40), Txt("emailcontato", 40), Int("tipoobjeto")});
  Append(os, {Txt("id1", 20), Txt("id2", 20), Txt("id3", 20), Txt("id4", 20), Txt("id5", 20),
              Txt("id6", 20), Txt("id7", 20)});
  Append(os, {Txt("obs", 100), Txt("status", 1), Flt("movimento"), Flt("despesas"), Flt("mo"),
              Flt("pc"), Flt("total"), Flt("vl_recebido"), Flt("vl_saldo"), Flt("vl_desconto"),
              Flt("taxa_desconto"), Flt("vl_juro"), Dat("dtbaixa"), Memo("dados"),
              Int("funcion"), Int("pgto"), Int("situacao"), Int("tipoos"), Txt("id1cl", 20),
              Txt("id2cl", 20), Txt("id3cl", 20), Int("numero_cupom"), Bool("marca"),
              Int("status_baixar"), Txt("desctipoos", 40), Txt("descid1cl", 20),
              Txt("descid2cl", 20), Txt("descid3cl", 20), Txt("desctipoobjeto", 40),
              Txt("nomefunc", 40)});
  // These pair with id1 to id7 above. Col holds only a pointer to its name, so a name put together
  // at run time goes straight into the schema's own column type, which keeps the text.
  for (int i = 1; i <= 7; ++i) os.push_back({"descid" + std::to_string(i), T::Text, 20});
  Append(os, {Txt("descsituacao", 30), Memo("obs_os"), Tim("hora_entrega"), Dat("data_entrega"),
              Txt("lembreteobj", 70), Int("ordem_prod")});
  // The list is moved into the table here, so any further column has to be appended above this
  // line. The key on id1 is not unique: several orders may carry the same value.
  tables.push_back(Shop("os", std::move(os), {Primary("numero"), Key("id1")}));

  // An order has many lines, so numero repeats and can only be a plain key; item_absoluto tells
  // one line from another and is the primary index. os2 and os5 are built the same way.
  tables.push_back(Shop("os1",
                        {Int("numero"), Int("codigo"), Flt("qtde"), Flt("custo"), Flt("valor"),
                         Flt("total"), Txt("serie", 30), Int("funcion"), Auto("item_absoluto"),
                         Txt("obs_pc", 80), Flt("custototal"), Int("ordem")},
                        {Primary("item_absoluto"), Key("numero")}));
  tables.push_back(Shop("os2",
                        {Int("numero"), Int("codigomo"), Txt("descricao", 100), Txt("un", 2),
                         Flt("qtde"), Flt("valor"), Flt("total"), Int("codigo"), Memo("obs"),
                         Flt("tempo"), Auto("item_absoluto")},
                        {Primary("item_absoluto"), Key("numero")}));
  // With no Primary in the list, the first index has a name, PrimaryIndex() gives null and the
  // statement gets no PRIMARY KEY clause. The key on numero finds the rows of an order, but
  // nothing here tells two equal rows apart.
  tables.push_back(Shop("os3",
                        {Int("numero"), Txt("dup", 13), Dat("venc"), Flt("valor"), Bool("pgto"),
                         Txt("forma", 20), Bool("pgto_com_vale_compras"),
                         Txt("vale_compras_numero", 13)},
                        {Key("numero")}));
  tables.push_back(Shop("os4",
                        {Int("numero"), Txt("descricao", 60), Auto("id"),
                         Txt("arquivo_documento", 100)},
                        {Primary("id"), Key("numero")}));
  tables.push_back(Shop("os5",
                        {Int("numero"), Txt("descricao", 60), Txt("un", 2), Flt("qtde"),
                         Flt("valor"), Flt("total"), Int("funcion"), Auto("item_absoluto")},
                        {Primary("item_absoluto"), Key("numero")}));
  tables.push_back(Shop("os7",
                        {Int("numero"), Txt("descricao", 40), Bool("status"), Txt("obs", 100),
                         Dat("data"), Tim("hora"), Int("funcion")},
                        {Key("numero")}));
  tables.push_back(Shop("os8",
                        {Int("numero"), Int("tipo_item"), Txt("ref", 20), Txt("descricao", 60),
                         Txt("un", 2), Txt("marca", 30), Txt("linha", 40), Flt("qtde"),
                         Flt("custo"), Flt("valor"), Flt("total"), Txt("serie", 30),
                         Int("funcion"), Flt("tempo"), Txt("obs_pc", 80)},
                        {Key("numero")}));
  tables.push_back(Shop("os9",
                        {Int("numero"), Dat("data"), Tim("hora"), Txt("descricao", 100),
                         Int("funcion")},
                        {Key("numero")}));
  tables.push_back(Shop("os10",
                        {Int("numero"), Dat("data"), Txt("descricao", 40), Txt("documento", 13),
                         Flt("valor"), Txt("forma", 20), Flt("movimento"), Int("funcion"),
                         Dat("data_lcto"), Tim("hora_lcto"), Dat("vencimento"),
                         Bool("adiantamento"), Bool("lcto_caixa")},
                        {Key("numero")}));

  // Here nro is the number the engine gives out; in the three tables that follow, the same name is
  // a plain Int with a key that allows repeats.
  tables.push_back(Shop("osrev",
                        {Auto("nro"), Int("codigo"), Int("objeto"), Dat("data"),
                         Txt("descricao", 60), Int("funcionario")},
                        {Primary("nro")}));
  tables.push_back(Shop("osrev1",
                        {Int("nro"), Int("codigo"), Flt("qtde"), Txt("descricao", 60)},
                        {Key("nro")}));
  tables.push_back(
      Shop("osrev2", {Int("nro"), Int("codigo"), Txt("descricao", 30)}, {Key("nro")}));
  tables.push_back(Shop("osrev3", {Int("nro"), Txt("descricao", 60)}, {Key("nro")}));
  return tables;
}

std::vector<ShopTable> Registers() {
  std::vector<ShopTable> tables;
  // The last list names the columns of the text index. ShopTableOptions writes them into the SQL
  // unchecked, so each must be a column of this table. nome is in both lists: the key compares the
  // whole value without regard to case, while the text index works on the words within it.
  tables.push_back(Shop(
      "cliente",
      {Auto("codigo"), Txt("id", 13), Txt("nome", 80), Txt("endereco", 50), Txt("numero", 10),
       Txt("complemento", 10), Txt("bairro", 30), Txt("cep", 9), Txt("idcidade", 10),
       Txt("cidade", 30), Txt("uf", 2), Txt("fone", 50), Txt("email", 60), Txt("contato", 40),
       Txt("email_nfe", 60), Txt("pagina", 80), Txt("cnpj", 20), Txt("ie", 20), Txt("im", 20),
       Dat("dtnascim"), Txt("pai", 60), Txt("mae", 60), Txt("referencia", 60),
       Txt("fantasia", 60), Memo("obs"), Txt("profissao", 40), Txt("conjuge", 40),
       Txt("naturalidade", 40), Dat("datacadastro"), Pic("foto"), Flt("limite"), Bool("limitar"),
       Bool("cliente"), Bool("fornecedor"), Bool("bloqueio"), Bool("alerta"), Bool("marca"),
       Fix("placa", 10), Fix("uf_placa", 2), Fix("RNTC", 20), Int("servico_codigo"),
       Bool("servico_cobrar_taxa"), Fix("email_financeiro", 100),
       Txt("uf_conselho_profissional", 2), Txt("orgao_espeditor_rg", 10),
       Txt("uf_orgao_espeditor_rg", 2), Int("sexo"), Bool("cliente_especial"),
       Int("codigo_representante"), Dat("data_alteracao"), Tim("hora_alteracao")},
      {Primary("codigo"), Key("cnpj"), Key("ie"), NoCaseKey("nome")},
      {"nome", "fantasia", "cidade", "bairro", "contato", "referencia", "endereco"}));
  // codigo is not unique here, so one customer can have several rows.
  tables.push_back(Shop("cliente1",
                        {Int("codigo"), Txt("nome", 80), Txt("descricao", 40),
                         Txt("telefone", 15), Txt("email", 60)},
                        {Key("codigo"), NoCaseKey("nome")}, {"nome", "descricao"}));
  tables.push_back(Shop("cliente2", {Int("codigo"), Txt("descricao", 60), Txt("arquivo", 30)},
                        {Key("codigo")}));

  // The primary goes in first and everything else is appended, which keeps it at the front where
  // PrimaryIndex() looks. The list ends with ten indexes: codigo, barra, ref, ref1 to ref4,
  // similar, descricao and marca, and the CREATE INDEX statements follow that order.
  std::vector<ShopIndex> productIndexes = Indexes({Primary("codigo"), Key("barra"), Key("ref")});
  for (int i = 1; i <= 4; ++i) {
    const std::string ref = "ref" + std::to_string(i);
    // The same shape as Key: name and field alike, repeats allowed, case respected. It is written
    // out because Idx keeps only pointers, and ref ends with each turn of the loop.
    productIndexes.push_back({ref, {{ref}}, false, false});
  }
  productIndexes.push_back(Index(Key("similar")));
  productIndexes.push_back(Index(NoCaseKey("descricao")));
  productIndexes.push_back(Index(NoCaseKey("marca")));
  // The text index covers the memo produto alone. descricao and marca are reached through their
  // keys, which disregard case. The index list is moved in, so productIndexes is not to be used
  // after this.
  tables.push_back(Shop(
      "produtos",
      {Auto("codigo"), Txt("ref", 20), Txt("descricao", 60), Txt("un", 2), Txt("barra", 20),
       Txt("ref1", 20), Txt("ref2", 20), Txt("ref3", 20), Txt("ref4", 20), Txt("marca", 30),
       Txt("ncm", 12), Flt("custo"), Flt("venda"), Flt("minimo"), Flt("medio"), Bool("balanca"),
       Int("validade"), Flt("comissao"), Txt("similar", 10), Txt("prateleira", 20),
       Txt("box", 20), Flt("desconto"), Flt("pis"), Flt("cofins"), Flt("ipi"), Txt("linha", 40),
       Txt("cstipi", 3), Memo("produto"), Int("codigo_grupo"), Txt("codigo_anp", 10),
       Dat("data_ultima_compra"), Dat("data_ultima_venda"), Dat("data_ultima_atualizacao"),
       Tim("hora_ultima_atualizacao"), Flt("qtde"),
       // bound by the product search and the similar-products window
       Flt("vendal"), Txt("desc_tipo_produto", 40), Pic("foto"), Flt("vlminimo")},
      std::move(productIndexes), {"produto"}));
  // The key is on produto, not on codigo, though both are integers. The name means something else
  // in produtos, where produto is a memo.
  tables.push_back(Shop("prod1",
                        {Int("produto"), Int("codigo"), Txt("ref", 20), Txt("descricao", 60),
                         Txt("un", 2), Txt("marca", 30), Flt("qtde"), Flt("custo"),
                         Flt("venda")},
                        {Key("produto")}));
  tables.push_back(
      Shop("prod4", {Int("codigo"), Txt("descricao", 40), Txt("arquivo", 30)}, {Key("codigo")}));
  tables.push_back(Shop("servicos",
                        {Auto("codigo"), Txt("descricao", 40), Flt("valor"), Txt("grupo", 30),
                         Txt("subgrupo", 30)},
                        {Primary("codigo"), NoCaseKey("descricao"), NoCaseKey("grupo")},
                        {"descricao", "grupo", "subgrupo"}));
  tables.push_back(Shop("funcion",
                        {Auto("codigo"), Txt("nome", 30), Txt("codenome", 10), Txt("senha", 10),
                         Flt("comissao"), Txt("id", 20)},
                        {Primary("codigo"), NoCaseKey("nome")}));
  tables.push_back(
      Shop("situacao", {Auto("codigo"), Txt("descricao", 20)}, {Primary("codigo")}));
  // Join keeps the order, so the table has thirteen columns: codigo, descricao, id1 to id10, and
  // termo at the end.
  tables.push_back(Shop("id",
                        Join({Columns({Auto("codigo"), Txt("descricao", 40)}), Numbered("id", 1, 10, 15),
                              Columns({Memo("termo")})}),
                        {Primary("codigo")}));
  // The capital in Descricao does no harm to lookups here, as FindColumn compares names without
  // regard to case; the SQL gets it as written.
  tables.push_back(Shop("chklst",
                        {Auto("codigo"), Txt("Descricao", 40), Txt("id1", 20), Txt("id2", 20),
                         Txt("id3", 20), Memo("obs"), Memo("termo_de_garantia")},
                        {Primary("codigo")}));
  tables.push_back(
      Shop("chklst1", {Int("codigo"), Txt("descricao", 40)}, {Key("codigo")}));
  // All ten id columns exist, 40 characters each, but only id1 to id5 are in the text index. To
  // make another one searchable by word, add it to that last list.
  tables.push_back(Shop("objeto",
                        Join({Columns({Auto("codigo"), Int("tipo")}), Numbered("id", 1, 10, 40),
                              Columns({Int("cliente"), Txt("lembrete", 70)})}),
                        {Primary("codigo")}, {"id1", "id2", "id3", "id4", "id5"}));
  // The single key is on the name and allows repeats, so cities with the same name can stand side
  // by side.
  tables.push_back(Shop("cidades",
                        {Txt("id", 7), Txt("codigouf", 2), Txt("uf", 2), Int("codigo"),
                         Txt("cidade", 32)},
                        {NoCaseKey("cidade")}, {"cidade"}));
  tables.push_back(Shop("formas",
                        {Auto("codigo"), Txt("descricao", 21), Int("evento"), Txt("atalho", 1),
                         Bool("imprimeadicional"), Bool("imprimecarne")},
                        {Primary("codigo")}));
  // Unlike formas just above, codigo is a plain integer: whoever inserts a row must supply the
  // number, and the unique primary index refuses one already in use.
  tables.push_back(Shop("desdobra",
                        {Int("codigo"), Txt("descricao", 30), Int("parcelas"), Int("periodo"),
                         Int("partida")},
                        {Primary("codigo")}));
  return tables;
}

// These tables have no index at all, so nothing in the schema holds them to a single row or tells
// rows apart.
std::vector<ShopTable> Settings() {
  std::vector<ShopTable> tables;
  // CreateShopDatabase inserts the first row with codigo 1 and names movimento and the five
  // sequence columns in its SQL, so a rename here has to be made there too. CR_Numero_sequencial
  // is a Float while the other four are integers.
  tables.push_back(Shop(
      "sistema",
      {Int("codigo"), Txt("fantasia", 60), Txt("razao", 100), Txt("cnpj", 20), Txt("ie", 20),
       Txt("endereco", 60), Txt("bairro", 30), Txt("cidade", 30), Txt("uf", 2), Txt("cep", 9),
       Txt("telefone", 60), Txt("email", 60), Txt("pagina", 60), Flt("juro"), Flt("mora"),
       Flt("multa"), Int("tolerancia"), Int("movimento"), Int("contacaixa"), Int("nf"),
       Int("filial"), Int("ccvenda"), Int("cccompra"), Int("ccdespesas"), Int("cccaixa"),
       Int("ccfinanceiras"), Int("contasangria"), Fix("nro", 10), Fix("complemento", 15),
       Flt("CR_Numero_sequencial"), Int("CLI_Numero_sequencial"), Int("OS_Numero_sequencial"),
       Int("CUPOM_Numero_sequencial"), Int("OSREV_Numero_sequencial")}));
  tables.push_back(Shop(
      "configos",
      {Int("tipo_objeto"), Txt("id1_objeto", 20), Txt("id2_objeto", 20), Txt("id3_objeto", 20),
       Txt("id4_objeto", 20), Txt("id5_objeto", 20), Int("tipo_os"), Txt("id1_os", 20),
       Txt("id2_os", 20), Txt("id3_os", 20), Bool("baixar_estoque_os"),
       Bool("lancar_os_completa_convenio"), Bool("pdv"), Int("alerta_revisao"),
       Bool("osrev_sempre"), Dat("dt_ultima_abert_os"), Int("funcion_responsavel"),
       Bool("funcionario_auto"), Bool("valores_no_edt"), Bool("semref"), Bool("concluidas_TA"),
       Bool("imprime_funcion")}));
  tables.push_back(Shop(
      "confignf",
      {Int("operacao"), Int("impressao"), Txt("serie", 100), Txt("senha", 30),
       Txt("pastalogo", 100), Txt("pastafundo", 100), Txt("pasta", 100), Txt("cfop", 5),
       Txt("desccfop", 60), Txt("cst", 3), Txt("obs1", 100), Txt("obs2", 100), Txt("obs3", 100),
       Txt("obs4", 100), Txt("obs5", 100), Txt("obs6", 100), Bool("simples"),
       Txt("pastadownload", 100), Int("crt"), Fix("smtp_host", 40), Fix("smtp_porta", 10),
       Fix("smtp_user", 40), Fix("smtp_senha", 40), Fix("smtp_cc", 40), Bool("smtp_ssl"),
       Bool("smtp_enviar"), Fix("email_nf", 40), Bool("parcelas_duplicata"),
       Fix("NCM_Padrao", 12), Bool("smtp_tls")}));
  return tables;
}

// The column movimento runs through caixa, cr, ficha, cp, pdv1 and cupom, as it does through os
// and os10, and is a Float in each of them. Keep the type the same when adding a table that is to
// be matched on it; only sistema has it as an Integer.
std::vector<ShopTable> Finance() {
  std::vector<ShopTable> tables;
  // Cash rows: a settlement's description holds the identifier texts of the
  // order, and a cash entry's note may be long, hence the memo.
  tables.push_back(Shop("caixa",
                        {Dat("data"), Tim("hora"), Txt("descricao", 100), Txt("documento", 20),
                         Flt("entrada"), Flt("saida"), Txt("forma", 20), Flt("movimento"),
                         Flt("movimentocaixa"), Int("id"), Txt("terminal", 30),
                         Txt("status", 20), Txt("origem", 10), Int("caixa"), Txt("serial", 40),
                         Int("operador"), Int("cc"), Memo("obs"), Int("cupom")},
                        {Key("movimento")}));
  tables.push_back(Shop("cr",
                        {Int("nro"), Int("codigo"), Txt("nome", 80), Dat("data"),
                         Txt("descricao", 60), Txt("documento", 20), Txt("forma_pgto", 20),
                         Dat("vencimento"), Flt("valor"), Flt("juro"), Flt("multa"),
                         Flt("jurop"), Flt("multap"), Int("tolerancia"), Flt("movimento"),
                         Bool("baixado"), Bool("anulado"), Dat("dtatualizacao"), Int("tipo"),
                         Int("cc"), Int("id"), Int("cupom")},
                        {Key("codigo")}));
  tables.push_back(Shop("ficha",
                        {Int("codigo"), Dat("data"), Flt("qtde"), Txt("descricao", 100),
                         Txt("documento", 20), Flt("debito"), Flt("debito_liquido"),
                         Flt("credito"), Flt("credito_liquido"), Flt("desconto"),
                         Flt("movimento"), Flt("movimentocaixa"), Bool("baixado"),
                         Int("funcion"), Bool("lctomanual"), Int("venda"),
                         Int("tipo_lancamento")},
                        {Key("codigo")}));
  // The key is on documento here, whereas cr and ficha have theirs on codigo.
  tables.push_back(Shop("cp",
                        {Int("codigo"), Dat("data"), Txt("descricao", 40), Txt("documento", 13),
                         Dat("vencimento"), Flt("valor"), Flt("juro"), Flt("multa"),
                         Flt("movimento"), Flt("movimentocaixa"), Bool("baixado"),
                         Dat("dtbaixa"), Flt("vlpgto"), Int("tipo"), Int("cupom")},
                        {Key("documento")}));
  tables.push_back(Shop("pdv",
                        {Auto("numero"), Int("codigo"), Txt("terminal", 30), Dat("dti"),
                         Tim("hi"), Dat("dtf"), Tim("hf"), Bool("fechou")},
                        {Primary("numero")}));
  // Indexed by os and not by numero, so the rows of one order are found quickly, while a search by
  // numero has no index to use.
  tables.push_back(Shop("pdv1",
                        {Int("numero"), Txt("serie", 30), Txt("coo", 10), Txt("terminal", 30),
                         Dat("data"), Tim("hora"), Flt("entrada"), Flt("saida"), Int("status"),
                         Txt("forma", 20), Int("cupom"), Int("evento"), Flt("movimento"),
                         Int("operador"), Txt("descricao", 60), Int("os")},
                        {Key("os")}));
  // numero is neither Auto nor unique: the number comes from whoever writes the row, and the index
  // does not refuse a repeated one. Note that os is a Boolean in this table but an Integer in
  // pdv1; the order's number is in osnumero.
  tables.push_back(Shop("cupom",
                        {Int("numero"), Dat("data"), Tim("hora"), Int("codigo"),
                         Flt("produtos"), Flt("despesas"), Flt("servicos"), Flt("desconto"),
                         Flt("encargos"), Flt("total"), Flt("movimento"), Int("vendedor"),
                         Txt("terminal", 30), Int("numero_receita_filial"), Bool("os"),
                         Int("osnumero"), Int("filial_geradora_da_receita")},
                        {Key("numero")}));
  // A line's item is the coupon number followed by two digits: past
  // coupon 21474836 it no longer fits 32 bits.
  tables.push_back(Shop("cupom1",
                        {Int("numero"), Big("item"), Int("codigo"), Flt("qtde"), Flt("valor"),
                         Flt("custo"), Flt("custototal"), Flt("desconto"), Flt("vldesconto")},
                        {Key("numero")}));
  tables.push_back(Shop("cupom2",
                        {Int("numero"), Txt("dup", 13), Dat("venc"), Flt("valor"),
                         Txt("forma", 20), Bool("pgto"), Int("evento")},
                        {Key("numero")}));
  tables.push_back(Shop("cupom3",
                        {Int("numero"), Int("codigo"), Txt("descricao", 100), Txt("un", 2),
                         Flt("valor"), Flt("qtde"), Flt("desconto"), Flt("vlliquido"),
                         Int("funcion")},
                        {Key("numero")}));
  tables.push_back(Shop("cupom4",
                        {Int("numero"), Int("codigo"), Txt("descricao", 60), Txt("un", 2),
                         Flt("valor"), Flt("qtde"), Flt("total"), Int("funcion")},
                        {Key("numero")}));
  tables.push_back(Shop("acessos", {Int("codigo"), Int("acesso")}, {Key("codigo")}));
  return tables;
}

// These tables go into a workstation's own folder and not into the shop's, so the shop's SQL does
// not find them in its own database.
std::vector<ShopTable> Workstation() {
  std::vector<ShopTable> tables;
  // CreateLocalTables writes the first row and names dados, local, preview, OS_Impressora_modelo
  // and alerta_aniver, leaving the rest unset. dados receives the data folder, so its 200
  // characters limit the length of that path. The column user is one reason why CreateTableSql
  // quotes column names.
  tables.push_back(Local(
      "path",
      {Txt("dados", 200), Bool("local"), Bool("preview"), Txt("ipserver", 30),
       Txt("hostserver", 30), Txt("banco", 30), Txt("portabanco", 10), Txt("user", 30),
       Txt("pw", 30), Txt("id", 20), Txt("idpdv4", 15), Txt("OS_Nome_Impressora_80mm", 100),
       Int("OS_Impressora_modelo"), Txt("CAMERA_Host_IP", 100), Txt("TA_formatroco", 20),
       Txt("TA_formatroca", 20), Int("modelo_etiquetadora"), Txt("porta_etiquetadora", 100),
       Int("CAMERA_qualidade"), Txt("PHP_Pasta", 20), Int("alerta_aniver"), Txt("consulta_cnpj", 200)}));
  tables.push_back(Local("configs", {Txt("programa", 20), Bool("senha")}));
  tables.push_back(Local("venda1", {Dat("venc"), Flt("valor"), Bool("pgto"), Txt("forma", 20),
                                    Int("evento"), Txt("numero", 20), Txt("descricao", 50),
                                    Flt("vlnominal"), Bool("abatertroco"), Flt("valortroco"),
                                    Flt("saldo"), Memo("cupomtef"), Bool("imprimeadicional"),
                                    Bool("imprimecarne")}));
  tables.push_back(
      Local("venda2", {Dat("venc"), Flt("valor"), Txt("forma", 20), Flt("vlnominal")}));
  return tables;
}

// The sizes are compared first, which also keeps std::equal from reading past the end of B. The
// casts are needed because tolower is undefined for a negative char, as a byte of an accented
// letter can be.
bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Gives null for an unknown name. The pointer leads into this table's own list, so it lasts only
// as long as the table and while its columns stay unchanged.
const ShopColumn* ShopTable::FindColumn(std::string_view Wanted) const {
  for (const auto& column : Columns)
    if (SameName(column.Name, Wanted)) return &column;
  return nullptr;
}

// An empty name finds the primary index if there is one, because that index is stored with an
// empty name.
const ShopIndex* ShopTable::FindIndex(std::string_view Wanted) const {
  for (const auto& index : Indexes)
    if (SameName(index.Name, Wanted)) return &index;
  return nullptr;
}

// Looks at the front of the list alone: os gives its index on numero, while os3, whose first index
// is named, gives null, and so does a table without indexes.
const ShopIndex* ShopTable::PrimaryIndex() const {
  return !Indexes.empty() && Indexes.front().Name.empty() ? &Indexes.front() : nullptr;
}

// The list is built at the first call, once even if several threads arrive together, and is
// constant from then on. That is why the pointers from FindShopTable stay valid until the program
// ends.
const std::vector<ShopTable>& ShopTables() {
  static const std::vector<ShopTable> tables = [] {
    std::vector<ShopTable> all;
    // Taking each part by value matters: the elements of an initializer list are const, and the
    // tables can be moved only out of a copy. The order of the parts is the order in which the
    // tables are created.
    for (auto part : {Orders(), Registers(), Settings(), Finance(), Workstation()})
      all.insert(all.end(), std::make_move_iterator(part.begin()),
                 std::make_move_iterator(part.end()));
    return all;
  }();
  return tables;
}

const ShopTable* FindShopTable(std::string_view Name) {
  for (const auto& table : ShopTables())
    if (SameName(table.Name, Name)) return &table;
  return nullptr;
}

// An unknown table gives an empty list and no error, unlike CreateTableSql, which throws. The list
// is static so that the reference returned for it stays valid.
const std::vector<ShopColumn>& ShopColumns(std::string_view Table) {
  static const std::vector<ShopColumn> none;
  const ShopTable* table = FindShopTable(Table);
  return table != nullptr ? table->Columns : none;
}

// A column written Txt("nome", 80) comes out as VARCHAR(80), and Fix("placa", 10) as CHAR(10). A
// new column type needs its case here, or it falls through to INTEGER at the end.
std::string SqlTypeOf(const ShopColumn& Column) {
  switch (Column.Type) {
    case T::Text: return "VARCHAR(" + std::to_string(Column.Size) + ")";
    case T::FixedText: return "CHAR(" + std::to_string(Column.Size) + ")";
    case T::Integer: return "INTEGER";
    case T::LargeInt: return "LARGEINT";
    case T::AutoInc: return "AUTOINC";
    case T::Float: return "FLOAT";
    case T::Boolean: return "BOOLEAN";
    case T::Date: return "DATE";
    case T::Time: return "TIME";
    case T::Memo: return "MEMO";
    case T::Graphic: return "GRAPHIC";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler that checks
  // switches over enums can still point out a missing one.
  return "INTEGER";
}

// The characters that part words in the text indexes. The text is UTF-8, in which the two curly
// quotes take several bytes each, so ShopTableOptions converts it to the ANSI code page before
// writing one code per byte.
const std::string& ShopTextSpaceChars() {
  static const std::string chars = [] {
    std::string text;
    // Takes in all the control characters and the space, among them tab (9), line feed (10) and
    // carriage return (13), so a memo's lines are split into words too. Zero is left out.
    for (char c = 1; c <= 32; ++c) text += c;
    // Since the hyphen is in the list, a text such as "AB-10" is split into "AB" and "10". A
    // change here affects only tables created afterwards, as the list is written into each CREATE
    // TABLE.
    return text + "*+,-./:;<=>\\`'\u2018\u2019";
  }();
  return chars;
}

}  // namespace vortaq::shop
