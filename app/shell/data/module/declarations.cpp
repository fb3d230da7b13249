#include "module/declarations.h"

namespace vortaq::shell::declaracoes {

namespace {

constexpr Tipo T = Tipo::Tabela;
constexpr Tipo Q = Tipo::Consulta;
constexpr Tipo M = Tipo::Memoria;

// The columns the order list, the OS table views and the order details
// share are long; each list keeps the declared order.
constexpr std::string_view kQros =
    "numero; codigo_usuario; filial; data; codigo; nomecontato; fonecontato; emailcontato;"
    "tipoobjeto; id1; id2; id3; id4; id5; obs; status; movimento; despesas @M; mo @M; pc @M;"
    "total @M; vl_recebido @M; vl_saldo @M; vl_desconto @M; taxa_desconto @M; vl_juro @M;"
    "dtbaixa; dados; funcion; situacao; tipoos; id1cl; id2cl; id3cl; numero_cupom; marca;"
    "status_baixar; id6; id7; desctipoos; descid1cl; descid2cl; descid3cl;"
    "desctipoobjeto @qrosdesctipoobjeto; nomefunc; descid1 @qrosdescid1; descid2 @qrosdescid2;"
    "descid3 @qrosdescid3; descid4 @qrosdescid4; descid5 @qrosdescid5; descid6; descid7;"
    "vl_total calc float @qrosvl_total; endereco_completo calc text 80 @qrosendereco_completo;"
    "descsituacao; descpgto calc text 20 @qrosdescpgto;"
    "cnpj lk tblcli.cnpj codigo; ie lk tblcli.ie codigo; nome lk tblcli.nome codigo;"
    "fantasia lk tblcli.fantasia codigo; cep lk tblcli.cep codigo;"
    "endereco lk tblcli.endereco codigo; nro lk tblcli.numero codigo;"
    "complemento lk tblcli.complemento codigo; bairro lk tblcli.bairro codigo;"
    "cidade lk tblcli.cidade codigo; uf lk tblcli.uf codigo; telefone lk tblcli.fone codigo;"
    "email lk tblcli.email codigo; hora_entrega; data_entrega; lembreteobj;"
    "nome_funcion lk tblfunc.nome funcion; ordem_prod;"
    // descpgto's rule reads who pays.
    "pgto;"
    // The customer the order carries itself (customer_of_order.cpp).
    "cnpj_os lk tblosa.cnpj numero=numero; ie_os lk tblosa.ie numero=numero;"
    "nome_os lk tblosa.nome numero=numero; cep_os lk tblosa.cep numero=numero;"
    "endereco_os lk tblosa.endereco numero=numero; nro_os lk tblosa.nro numero=numero;"
    "complemento_os lk tblosa.complemento numero=numero;"
    "bairro_os lk tblosa.bairro numero=numero; cidade_os lk tblosa.cidade numero=numero;"
    "uf_os lk tblosa.uf numero=numero; telefone_os lk tblosa.telefone numero=numero;"
    "email_os lk tblosa.email numero=numero";

constexpr std::string_view kTblosa =
    "numero; data; codigo; cnpj; ie; nome; cep; endereco; nro; complemento; bairro; idcidade;"
    "cidade; uf; telefone; email; id1; id2; id3; id4; id5; status; movimento; despesas; mo;"
    "pc; total; vl_recebido; vl_saldo; funcion; dtbaixa; filial; dados; pgto;"
    "descpgto calc text 20; situacao; descsituacao lk tblsituacao.descricao situacao; tipoos;"
    "desctipoos lk tblchklst.descricao tipoos; nomecontato; fonecontato; emailcontato; obs;"
    "id1cl; id2cl; id3cl; descid1cl lk tblchklst.id1 tipoos; descid2cl lk tblchklst.id2 tipoos;"
    "descid3cl lk tblchklst.id3 tipoos; nomefunc lk tblfunc.nome funcion; tipoobjeto;"
    "desctipoobjeto lk tblid.descricao tipoobjeto; descid1 lk tblid.id1 tipoobjeto;"
    "descid2 lk tblid.id2 tipoobjeto; descid3 lk tblid.id3 tipoobjeto;"
    "descid4 lk tblid.id4 tipoobjeto; descid5 lk tblid.id5 tipoobjeto; obs_os;"
    "codigo_usuario; vl_desconto; taxa_desconto; vl_juro; vl_total calc float; numero_cupom;"
    "status_baixar; endereco_completo calc text 80; fantasia lk tblcli.fantasia codigo; id6;"
    "id7; descid6 lk tblid.id6 tipoobjeto; descid7 lk tblid.id7 tipoobjeto";

constexpr std::string_view kTblosobjeto =
    "numero; codigo_usuario; filial; data; codigo; cnpj; ie; nome; fantasia; cep; endereco;"
    "nro; complemento; bairro; idcidade; cidade; uf; telefone; email; nomecontato;"
    "fonecontato; emailcontato; tipoobjeto; id1; id2; id3; id4; id5; obs; status; movimento;"
    "despesas; mo; pc; total; vl_recebido; vl_saldo; vl_desconto; taxa_desconto; vl_juro;"
    "dtbaixa; dados; funcion; pgto; situacao; tipoos; id1cl; id2cl; id3cl; obs_os;"
    "numero_cupom; desctipoos lk tblchklst.descricao tipoos";

constexpr std::string_view kTblos1 =
    "numero; codigo; qtde @M; custo @M; valor @M; total @M; serie; funcion;"
    "nome lk tblfunc.nome funcion; ncm lk tblprod.ncm codigo;"
    "prateleira lk tblprod.prateleira codigo; box lk tblprod.box codigo; item_absoluto;"
    "similar lk tblprod.similar codigo; estoque lk tblprod.qtde codigo;"
    "codigo_grupo lk tblprod.codigo_grupo codigo; preco lk tblprod.venda codigo;"
    "ref lk tblprod.ref codigo; descricao lk tblprod.descricao codigo;"
    "un lk tblprod.un codigo; marca lk tblprod.marca codigo; linha lk tblprod.linha codigo;"
    "codigo_barras lk tblprod.barra codigo; obs_pc; custototal; ordem";

constexpr std::string_view kTblcli =
    "codigo; id; nome; endereco; numero; complemento; bairro; cep; cidade; uf; fone; email;"
    "contato; pagina; cnpj; ie; im; dtnascim; pai; mae; referencia; fantasia; conjuge;"
    "naturalidade; limite @M; limitar; datacadastro; cliente; fornecedor; bloqueio; alerta;"
    "email_nfe; marca; servico_codigo; servico_cobrar_taxa; email_financeiro;"
    "servico_descricao lk tblservicos.descricao servico_codigo;"
    "servico_valor lk tblservicos.valor servico_codigo; codigo_representante;"
    "nome_representante lk tblfunc.nome codigo_representante";

constexpr std::string_view kQrachacli =
    "limite; limitar; codigo; id; nome; endereco; numero; complemento; bairro; cep; idcidade;"
    "cidade; uf; fone; email; contato; email_nfe; pagina; cnpj; ie; im; dtnascim; pai; mae;"
    "referencia; fantasia; obs; profissao; conjuge; naturalidade; datacadastro; foto; cliente;"
    "fornecedor; bloqueio; alerta; marca; placa; uf_placa; RNTC; servico_codigo;"
    "servico_cobrar_taxa; email_financeiro; uf_conselho_profissional; orgao_espeditor_rg;"
    "uf_orgao_espeditor_rg; sexo; cliente_especial; codigo_representante; data_alteracao;"
    "hora_alteracao";

constexpr std::string_view kTblprod =
    "codigo; ref; descricao; un; barra; ref1; ref2; ref3; ref4; marca; ncm; custo @M;"
    "venda @M; minimo @M; medio @M; balanca; validade; comissao @M; similar; prateleira; box;"
    "desconto @M; pis @M; cofins @M; ipi @M; linha; cstipi; produto; codigo_grupo; codigo_anp;"
    "data_ultima_compra; data_ultima_venda; data_ultima_atualizacao; hora_ultima_atualizacao;"
    "qtde @M;"
    // Bound by the product search grid.
    "vendal; desc_tipo_produto";

constexpr std::string_view kTblsimilar =
    "codigo; ref; descricao; un; barra; ref1; ref2; ref3; ref4; marca; ncm; custo @M;"
    "venda @M; minimo; medio; balanca; validade; comissao; similar; prateleira; box; qtde @M;"
    // Bound by the similar products' grid and edits.
    "data_ultima_compra; data_ultima_venda; foto; vlminimo";

constexpr std::string_view kTblobjetos =
    "codigo; tipo; descobjeto lk tblid.descricao tipo; id1; id2; id3; id4; id5; id6; id7;"
    "id8; id9; id10; cliente; nome lk tblcli.nome cliente; descid1 lk tblid.id1 tipo;"
    "descid2 lk tblid.id2 tipo; descid3 lk tblid.id3 tipo; descid4 lk tblid.id4 tipo;"
    "descid5 lk tblid.id5 tipo; lembrete";

constexpr std::string_view kTblsistema =
    "codigo; fantasia; razao; cnpj; ie; endereco; bairro; cidade; uf; cep; telefone; email;"
    "pagina; juro; mora; multa; tolerancia; movimento; contacaixa; nf; filial; ccvenda;"
    "cccompra; ccdespesas; cccaixa; ccfinanceiras; contasangria;"
    "endereco_completo calc text 80 @tblsistemaendereco_completo; nro; complemento;"
    "CR_Numero_sequencial; CLI_Numero_sequencial; OS_Numero_sequencial;"
    "CUPOM_Numero_sequencial; OSREV_Numero_sequencial";

constexpr std::string_view kTblconfigos =
    "tipo_objeto; id1_objeto; id2_objeto; id3_objeto; id4_objeto; id5_objeto; tipo_os;"
    "id1_os; id2_os; id3_os; baixar_estoque_os; lancar_os_completa_convenio; pdv;"
    "alerta_revisao; osrev_sempre; dt_ultima_abert_os; funcion_responsavel; funcionario_auto;"
    "valores_no_edt; semref; concluidas_TA; imprime_funcion";

constexpr std::string_view kTblconfignf =
    "operacao; impressao; serie; senha; pastalogo; pastafundo; pasta; cfop; desccfop; cst;"
    "obs1; obs2; obs3; obs4; obs5; obs6; simples; pastadownload; crt; smtp_host; smtp_porta;"
    "smtp_user; smtp_senha; smtp_cc; smtp_ssl; smtp_enviar; email_nf; parcelas_duplicata;"
    "NCM_Padrao; smtp_tls";

constexpr std::string_view kTblpath =
    "dados; local; preview; ipserver; hostserver; banco; portabanco; user; pw; id; idpdv4;"
    "OS_Nome_Impressora_80mm; OS_Impressora_modelo; CAMERA_Host_IP; TA_formatroco;"
    "TA_formatroca; modelo_etiquetadora; porta_etiquetadora; CAMERA_qualidade; PHP_Pasta;"
    "alerta_aniver";

constexpr std::string_view kTbllistaserv =
    "os int; data date; codigo int; descricao text 60; tempo float; qtde float @M;"
    "valor float @M; total float @M; id1 text 20; id2 text 30; id3 text 30; id4 text 30;"
    "id5 text 30; id6 text 30; id7 text 30; codigo_func int; nome_func text 40;"
    "codigo_cliente int; nome_cliente text 60;"
    "tempo_execucao calc text 20 @tbllistaservtempo_execucao";

}  // namespace

const std::vector<DataSetDecl>& DataSets() {
  static const std::vector<DataSetDecl> lista = {
      // Orders.
      {"qros", Q, "banco", "os", "select * from os", "", "", "", false, kQros},
      {"tblosa", T, "banco", "OS", "", "", "", "", false, kTblosa},
      {"tblosobjeto", T, "banco", "OS", "", "id1", "dtsobjeto", "id1", false, kTblosobjeto},
      {"tblos1", T, "banco", "os1", "", "numero", "dtsos", "numero", false, kTblos1},
      {"tblos2", T, "banco", "os2", "", "numero", "dtsos", "numero", false,
       "numero; codigomo; descricao; un; qtde @M; valor @M; total @M; codigo; obs; tempo;"
       "nome lk tblfunc.nome codigo; item_absoluto"},
      {"tblos3", T, "banco", "os3", "", "numero", "dtsos", "numero", false,
       "numero; dup; venc; valor @M; pgto; forma; pgto_com_vale_compras; vale_compras_numero"},
      {"tblos4", T, "banco", "os4", "", "numero", "dtsos", "numero", false,
       "numero; descricao; id; arquivo_documento"},
      {"tblos5", T, "banco", "os5", "", "numero", "dtsos", "numero", false,
       "numero; descricao; un; qtde @M; valor @M; total @M; funcion;"
       "nomefunc lk tblfunc.nome funcion; item_absoluto"},
      {"tblos7", T, "banco", "os7", "", "numero", "dtsos", "numero", false,
       "numero; descricao; status; obs; data; hora; funcion;"
       "nomefuncion lk tblfunc.nome funcion; descstatus calc text 20 @tblos7descstatus"},
      {"tblos8", T, "banco", "os8", "", "numero", "dtsos", "numero", false,
       "numero; tipo_item; ref; descricao; un; marca; linha; qtde @M; custo @M; valor @M;"
       "total @M; serie; funcion; tempo @M; tipo_status calc text 20 @tblos8tipo_status;"
       "descricao_impresso calc text 255 @tblos8descricao_impresso;"
       "descricao_impresso_complemento calc text 255 @tblos8descricao_impresso_complemento;"
       "obs_pc"},
      {"tblos9", T, "banco", "os9", "", "numero", "dtsos", "numero", false,
       "numero; data; hora; descricao; funcion; nomefunc lk tblfunc.nome funcion"},
      {"tblos10", T, "banco", "os10", "", "numero", "dtsos", "numero", false,
       "numero; data; descricao; documento; valor @M; forma; movimento; funcion; data_lcto;"
       "hora_lcto; nomefunc lk tblfunc.nome funcion;"
       "valor_extenso calc text 250 @tblos10valor_extenso; vencimento; adiantamento;"
       "lcto_caixa; status calc text 20 @tblos10status"},
      // Revisions.
      {"qrosrev", Q, "banco", "osrev", "select * from osrev", "", "", "", false,
       "nro; codigo; objeto; data; descricao; funcionario; placa lk tblobjetos.id1 objeto;"
       "nome_funcionario lk tblfunc.nome funcionario; cliente lk tblcli.nome codigo"},
      {"tblosrev1", T, "banco", "osrev1", "", "nro", "dtsosrev", "nro", false,
       "nro; codigo; qtde; ref lk tblprod.ref codigo; descricao"},
      {"tblosrev2", T, "banco", "osrev2", "", "nro", "dtsosrev", "nro", false,
       "nro; codigo; descricao"},
      {"tblosrev3", T, "banco", "osrev3", "", "nro", "dtsosrev", "nro", false, "nro; descricao"},
      // Customers, products and registers.
      {"tblcli", T, "banco", "cliente", "", "", "", "", false, kTblcli},
      {"qrachacli", Q, "banco", "cliente", "select * from cliente;", "", "", "", false,
       kQrachacli},
      {"tblcli1", T, "banco", "cliente1", "", "codigo", "dtscli", "codigo", false,
       "codigo; nome; descricao; telefone; email"},
      {"tblcontatos", T, "banco", "cliente1", "", "", "", "", false,
       "codigo; nomecliente lk tblcli.nome codigo; nome; descricao; telefone; email"},
      {"tblcli2", T, "banco", "cliente2", "", "codigo", "dtscli", "codigo", false,
       "codigo; descricao; arquivo"},
      {"tblprod", T, "banco", "produtos", "", "", "", "", false, kTblprod},
      {"tblsimilar", T, "banco", "produtos", "", "similar", "dtsprodutos", "similar", false,
       kTblsimilar},
      {"tblprod1", T, "banco", "prod1", "", "produto", "dtsprodutos", "codigo", false,
       "produto; codigo; ref; descricao; un; marca; qtde; custo; venda;"
       "estoque lk tblprod.qtde codigo"},
      {"tblprod4", T, "banco", "prod4", "", "codigo", "", "", false, "codigo; descricao; arquivo"},
      {"tblservicos", T, "banco", "servicos", "", "", "", "", false,
       "codigo; descricao; valor @M; grupo; subgrupo"},
      {"tblfunc", T, "banco", "funcion", "", "", "", "", false,
       "codigo; nome; codenome; senha; comissao; id"},
      {"qrusuario", Q, "banco", "funcion", "select * from funcion", "", "", "", false, ""},
      {"tblsituacao", T, "banco", "situacao", "", "", "", "", false, "codigo; descricao"},
      {"tblid", T, "banco", "id", "", "", "", "", false,
       "codigo; descricao; id1; id2; id3; id4; id5; id6; id7; id8; id9; id10; termo"},
      {"tblchklst", T, "banco", "chklst", "", "", "", "", false,
       "codigo; Descricao; id1; id2; id3; obs; termo_de_garantia"},
      {"tblchklst1", T, "banco", "chklst1", "", "codigo", "dtschklst", "codigo", false,
       "codigo; descricao"},
      {"tblobjetos", T, "banco", "objeto", "", "", "", "", false, kTblobjetos},
      {"tblcidades", T, "banco", "cidades", "", "", "", "", false,
       "id; codigouf; uf; codigo; cidade"},
      {"tblforma", T, "banco", "formas", "", "", "", "", false,
       "codigo; descricao; evento; atalho; imprimeadicional; imprimecarne;"
       "descevento calc text 40 @tblformadescevento"},
      {"tblpgto", T, "banco", "desdobra", "", "", "", "", true,
       "codigo; descricao; parcelas @tblpgtoparcelas; periodo; partida"},
      // Shop settings and finance.
      {"tblsistema", T, "banco", "sistema", "", "", "", "", false, kTblsistema},
      {"tblconfigos", T, "banco", "configos", "", "", "", "", false, kTblconfigos},
      {"tblconfignf", T, "banco", "confignf", "", "", "", "", false, kTblconfignf},
      {"tblcaixa", T, "banco", "caixa", "", "", "", "", false, ""},
      {"tblcr", T, "banco", "cr", "", "", "", "", false, ""},
      {"tblficha", T, "banco", "ficha", "", "", "", "", false, ""},
      {"tblcp", T, "banco", "cp", "", "", "", "", false,
       "codigo; data; descricao; documento; vencimento; valor; juro; multa; movimento;"
       "movimentocaixa; baixado; dtbaixa; vlpgto; tipo; nome lk tblcli.nome codigo"},
      {"qrpdv", Q, "banco", "", "", "", "", "", false, ""},
      {"qrpdv1", Q, "banco", "pdv1", "select * from pdv1", "", "", "", false,
       "numero; serie; coo; terminal; data; hora; entrada; saida; status; forma; cupom; evento;"
       "movimento; operador; descricao; desc_operacao calc text 40;"
       "nome_operador lk tblfunc.nome operador"},
      // Scratch queries and local tables.
      {"qru", Q, "banco", "", "", "", "", "", false, ""},
      {"qrul", Q, "dblocal", "", "", "", "", "", false, ""},
      {"tblpath", T, "dblocal", "path", "", "", "", "", false, kTblpath},
      {"tblconfigsenhas", T, "dblocal", "configs", "", "", "", "", false, "programa; senha"},
      {"tbldesdobra", T, "dblocal", "venda1", "", "", "", "", false,
       "venc; valor @M; pgto; forma; status calc text 20; evento; descevento calc text 30;"
       "numero; descricao; vlnominal @M; abatertroco; valortroco; saldo; cupomtef;"
       "imprimeadicional; imprimecarne"},
      {"tblparcelas", T, "dblocal", "venda2", "", "", "", "", false,
       "venc; valor @M; forma; vlnominal @M"},
      // In-memory lists.
      {"tbllistaserv", M, "", "", "", "", "", "", false, kTbllistaserv},
      {"tbllistaservmo", M, "", "", "", "", "", "", false,
       "codigo int; descricao text 40; qtde float; valor float; tempo float;"
       "tempo_execucao calc text 20 @tbllistaservmotempo_execucao"},
      {"tbllistaservfunc", M, "", "", "", "", "", "", false,
       "codigo int; nome text 40; qtde float @M; valor float @M; tempo float;"
       "tempo_execucao calc text 20 @tbllistaservfunctempo_execucao;"
       "comissao calc float @tbllistaservfunccomissao"},
  };
  return lista;
}

const std::vector<DataSourceDecl>& DataSources() {
  static const std::vector<DataSourceDecl> lista = {
      {"dtscli", "tblcli", false},           {"dtsprodutos", "tblprod", false},
      {"dtsos", "qros", false},              {"dtsusuario", "qrusuario", false},
      {"dtspgto", "tblpgto", false},         {"dtsfunc", "tblfunc", false},
      {"dtsservicos", "tblservicos", false}, {"dtssituacao", "tblsituacao", false},
      {"dtssimilar", "tblsimilar", false},   {"dtscidades", "tblcidades", false},
      {"dtsid", "tblid", false},             {"dtschklst", "tblchklst", false},
      {"dtschklst1", "tblchklst1", false},   {"dtscontatos", "tblcontatos", false},
      {"dtsforma", "tblforma", false},       {"dtsos1", "tblos1", false},
      {"dtsos2", "tblos2", false},           {"dtsos3", "tblos3", false},
      {"dtsos4", "tblos4", false},           {"dtsos5", "tblos5", false},
      {"dtsos7", "tblos7", false},           {"dtsos8", "tblos8", false},
      {"dtsos9", "tblos9", false},           {"dtsos10", "tblos10", false},
      {"dtsdesdobra", "tbldesdobra", false}, {"dtsparcelas", "tblparcelas", false},
      {"dtsprod1", "tblprod1", false},       {"dtsobjeto", "tblobjetos", false},
      {"dtsosobjeto", "tblosobjeto", false}, {"dtscli1", "tblcli1", false},
      {"dtscli2", "tblcli2", false},         {"dtsprod4", "tblprod4", false},
      {"dtscp", "tblcp", false},             {"dtslistaserv", "tbllistaserv", false},
      {"dtslistaservmo", "tbllistaservmo", false},
      {"dtslistaservfunc", "tbllistaservfunc", false},
      {"dtsosrev", "qrosrev", true},         {"dtsosrev1", "tblosrev1", true},
      {"dtsosrev2", "tblosrev2", true},      {"dtsosrev3", "tblosrev3", true},
  };
  return lista;
}

}  // namespace vortaq::shell::declaracoes
