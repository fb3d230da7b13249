// The demo shop. Every choice comes from one seeded generator of our own
// (the standard distributions differ between libraries), dates count from
// a fixed day, and amounts are whole cents, so the same seed writes the
// same rows and every stored total is exactly the sum of its lines.
#include "shop/demo/demo_shop.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules/documents/cpf_cnpj.h"
#include "shop/schema/shop_database.h"
#include "shop/schema/shop_schema.h"
#include "shop/schema/sql_values.h"

namespace vortaq::shop {
namespace {

using sql::Bool;
using sql::Cents;
using sql::Text;

class Random {
 public:
  explicit Random(std::uint64_t Seed) : state_(Seed) {}
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int N) { return static_cast<int>(Next() % static_cast<std::uint64_t>(N)); }
  int Between(int Low, int High) { return Low + Below(High - Low + 1); }
  bool Chance(int Percent) { return Below(100) < Percent; }
  template <class T, std::size_t N>
  const T& Pick(const std::array<T, N>& Items) {
    return Items[static_cast<std::size_t>(Below(static_cast<int>(N)))];
  }

 private:
  std::uint64_t state_;
};

// Statements gathered and run in transactions of a few hundred.
class Batch {
 public:
  explicit Batch(ShopDatabase& Shop) : shop_(Shop) {}
  ~Batch() = default;
  void Add(const std::string& Statement) {
    text_ += Statement;
    text_ += ";\n";
    if (++count_ >= 250) Flush();
  }
  void Flush() {
    if (count_ == 0) return;
    shop_.RunInTransaction(text_);
    text_.clear();
    count_ = 0;
  }

 private:
  ShopDatabase& shop_;
  std::string text_;
  int count_ = 0;
};

// Day 0 is 2024-01-01.
std::string Day(int Number) {
  // Days to civil date (proleptic Gregorian), from 1970-01-01 = 0.
  int z = Number + 19723 + 719468;
  const int era = z / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  const int y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return sql::Date(y, m, d);
}

std::string Digits(Random& R, int Count) {
  std::string text;
  for (int i = 0; i < Count; ++i) text += static_cast<char>('0' + R.Below(10));
  return text;
}

// The modulo-11 check digit over Digits weighted from the right by 2, 3, ...
// up to MaxWeight and around again.
char Mod11(const std::string& Digits, int MaxWeight) {
  int sum = 0;
  int weight = 2;
  for (auto it = Digits.rbegin(); it != Digits.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == MaxWeight ? 2 : weight + 1;
  }
  const int rest = sum % 11;
  return static_cast<char>('0' + (rest < 2 ? 0 : 11 - rest));
}

std::string NewCpf(Random& R) {
  std::string digits;
  do digits = Digits(R, 9);
  while (digits.find_first_not_of(digits[0]) == std::string::npos);
  digits += Mod11(digits, 11);
  digits += Mod11(digits, 11);
  return shell::formata_cpf(digits);
}

std::string NewCnpj(Random& R) {
  std::string digits = Digits(R, 8) + "0001";
  digits += Mod11(digits, 9);
  digits += Mod11(digits, 9);
  return shell::formata_cnpj(digits);
}

std::string Ean13(const std::string& Twelve) {
  int sum = 0;
  for (std::size_t i = 0; i < Twelve.size(); ++i) sum += (Twelve[i] - '0') * (i % 2 == 0 ? 1 : 3);
  return Twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string Padded(long long Value, int Width) {
  std::string text = std::to_string(Value);
  if (static_cast<int>(text.size()) < Width) text.insert(0, Width - text.size(), '0');
  return text;
}

// An employee's badge: a GTIN-13 that starts "56", as the password window
// reads badges.
std::string Badge(int Code) { return Ean13("56000000" + Padded(Code, 4)); }

const std::array<const char*, 16> kFirstNames = {
    "JOSÉ",   "JOÃO",  "ANTÔNIO", "MÁRCIA", "CONCEIÇÃO", "LÚCIA", "SÉRGIO", "FÁBIO",
    "ANDRÉ",  "PATRÍCIA", "MÔNICA", "CÉSAR", "INÊS",  "JOSUÉ", "ROGÉRIO", "VÂNIA"};
const std::array<const char*, 14> kSurnames = {
    "ARAÚJO", "GONÇALVES", "SIMÕES",  "DA CONCEIÇÃO", "MAGALHÃES", "FALCÃO",   "BRANDÃO",
    "LOPES",  "PEREIRA",   "SANTOS",  "D'ÁVILA",      "DA SILVA",  "ROMÃO",    "ASSUNÇÃO"};
const std::array<const char*, 4> kCompanyKinds = {"TRANSPORTADORA ", "MECÂNICA ", "COMÉRCIO DE PEÇAS ",
                                                  "CONSTRUTORA "};
const std::array<const char*, 6> kStreets = {"RUA DAS ACÁCIAS",   "AVENIDA GETÚLIO VARGAS",
                                             "RUA SÃO JOÃO",      "TRAVESSA DO COMÉRCIO",
                                             "RUA XV DE NOVEMBRO", "RUA BARÃO DO RIO BRANCO"};
const std::array<const char*, 5> kDistricts = {"CENTRO", "JARDIM AMÉRICA", "VILA NOVA",
                                               "SÃO CRISTÓVÃO", "BELA VISTA"};

struct City {
  const char* Id;
  const char* Name;
  const char* Uf;
  const char* UfCode;
  const char* Cep;
};
// "BOM JESUS" is a city of two states.
const std::array<City, 9> kCities = {{
    {"4216602", "SÃO JOSÉ", "SC", "42", "88101-000"},
    {"4205407", "FLORIANÓPOLIS", "SC", "42", "88010-000"},
    {"4314902", "PORTO ALEGRE", "RS", "43", "90010-000"},
    {"4302303", "BOM JESUS", "RS", "43", "95290-000"},
    {"2201903", "BOM JESUS", "PI", "22", "64900-000"},
    {"4106902", "CURITIBA", "PR", "41", "80010-000"},
    {"3550308", "SÃO PAULO", "SP", "35", "01001-000"},
    {"3509502", "CAMPINAS", "SP", "35", "13010-000"},
    {"4209102", "JOINVILLE", "SC", "42", "89201-000"},
}};

struct Employee {
  const char* Name;
  const char* Login;
  const char* Password;
  int Commission;  // percent
  std::vector<int> Rights;
};
const std::array<int, 9> kAllRights = {100, 700, 710, 720, 721, 725, 768, 780, 790};

struct Form {
  const char* Name;
  int Event;
  const char* Shortcut;
};
// Every event 0 to 7, with a second cash form.
const std::array<Form, 9> kForms = {{
    {"DINHEIRO", 0, "D"},
    {"CREDIÁRIO", 1, "C"},
    {"CARTÃO CRÉDITO", 2, "T"},
    {"CARTÃO BANRISUL", 3, "B"},
    {"CARTÃO HIPER", 4, "H"},
    {"VALE COMPRAS", 5, "V"},
    {"CHEQUE", 6, "Q"},
    {"CONVÊNIO", 7, "N"},
    {"PIX", 0, "P"},
}};

struct Part {
  const char* Name;
  const char* Unit;
  int Cost;  // cents
  const char* Ncm;
};
const std::array<Part, 16> kParts = {{
    {"FILTRO DE ÓLEO", "UN", 1890, "84212300"},
    {"ÓLEO MOTOR 5W30 1L", "LT", 3250, "27101932"},
    {"PASTILHA DE FREIO DIANTEIRA", "JG", 8900, "68132000"},
    {"VELA DE IGNIÇÃO", "UN", 2100, "85111000"},
    {"CORREIA DENTADA", "UN", 7400, "40103100"},
    {"AMORTECEDOR DIANTEIRO", "UN", 21500, "87088000"},
    {"LÂMPADA H4 12V", "UN", 1590, "85392110"},
    {"FLUIDO DE FREIO DOT4 500ML", "UN", 2290, "38190000"},
    {"PALHETA LIMPADOR 21\"", "PR", 4300, "85129000"},
    {"BATERIA 60AH", "UN", 39900, "85071010"},
    {"FILTRO DE AR", "UN", 2750, "84213100"},
    {"FILTRO DE COMBUSTÍVEL", "UN", 3100, "84212300"},
    {"DISCO DE FREIO VENTILADO", "UN", 15800, "87083090"},
    {"JUNTA DO CABEÇOTE", "UN", 9600, "84841000"},
    {"BOMBA D'ÁGUA", "UN", 18700, "84133020"},
    {"ADITIVO PARA RADIADOR 1L", "LT", 2490, "38200000"},
}};
const std::array<const char*, 7> kBrands = {"BOSCH", "MAHLE", "COFAP", "NGK", "FRAS-LE", "MOURA",
                                            "TECFIL"};

struct Labour {
  const char* Name;
  int Price;  // cents
  const char* Group;
  const char* Subgroup;
};
const std::array<Labour, 12> kServices = {{
    {"TROCA DE ÓLEO E FILTRO", 6000, "MECÂNICA", "MOTOR"},
    {"ALINHAMENTO", 8000, "SUSPENSÃO", "DIREÇÃO"},
    {"BALANCEAMENTO POR RODA", 2500, "SUSPENSÃO", "RODAS"},
    {"REVISÃO GERAL", 35000, "MECÂNICA", "REVISÃO"},
    {"TROCA DE PASTILHAS", 9000, "MECÂNICA", "FREIOS"},
    {"DIAGNÓSTICO ELETRÔNICO", 15000, "ELÉTRICA", "INJEÇÃO"},
    {"LIMPEZA DE BICOS", 18000, "ELÉTRICA", "INJEÇÃO"},
    {"HIGIENIZAÇÃO DO AR-CONDICIONADO", 12000, "ELÉTRICA", "CLIMATIZAÇÃO"},
    {"TROCA DE CORREIA DENTADA", 25000, "MECÂNICA", "MOTOR"},
    {"MÃO DE OBRA (HORA)", 11000, "MECÂNICA", "GERAL"},
    {"SUBSTITUIÇÃO DE AMORTECEDORES", 20000, "SUSPENSÃO", "AMORTECEDORES"},
    {"RECARGA DE BATERIA", 4000, "ELÉTRICA", "BATERIA"},
}};

const std::array<const char*, 8> kModels = {"GOL 1.0", "ONIX LT", "HB20 COMFORT", "UNO MILLE",
                                            "CORSA CLASSIC", "SANDERO", "FIESTA", "STRADA"};
const std::array<const char*, 6> kColours = {"PRATA", "BRANCO", "PRETO", "VERMELHO", "CINZA",
                                             "AZUL"};

struct OrderType {
  const char* Name;
  std::array<const char*, 4> Checks;
};
const std::array<OrderType, 3> kOrderTypes = {{
    {"REVISÃO PREVENTIVA", {"NÍVEL DO ÓLEO", "FREIOS", "PNEUS E ESTEPE", "LUZES"}},
    {"CONSERTO", {"TESTE DE RODAGEM", "RUÍDOS", "VAZAMENTOS", "PAINEL"}},
    {"ELÉTRICA", {"BATERIA", "ALTERNADOR", "MOTOR DE PARTIDA", "CHICOTE"}},
}};
const std::array<const char*, 4> kSituations = {"AGUARDANDO PEÇAS", "EM EXECUÇÃO", "PRONTO",
                                                "ENTREGUE"};

struct Customer {
  int Code;
  std::string Name, Document, Street, Number, District, Phone, Email;
  const City* Place;
  int Object;  // its vehicle
  std::string Plate, Model;
};

struct Product {
  int Code;
  std::string Ref, Name, Unit, Brand;
  int Cost, Price;  // cents
};

struct Line {
  int Code;
  std::string Name, Unit;
  int Quantity;
  int Price;  // cents
  int Cost;
  int Employee;
  int Total() const { return Quantity * Price; }
};

class Generator {
 public:
  Generator(ShopDatabase& Shop, const DemoOptions& Options)
      : batch_(Shop), random_(Options.Seed), large_(Options.Size == DemoSize::Large) {}

  DemoSummary Run() {
    Shop();
    Staff();
    Registers();
    Customers();
    Products();
    Orders();
    Revisions();
    Counters();
    batch_.Flush();
    return summary_;
  }

 private:
  void Shop() {
    batch_.Add(
        "UPDATE sistema SET fantasia=" + Text("AUTO CENTER BOA VIAGEM") +
        ",razao=" + Text("BOA VIAGEM SERVIÇOS AUTOMOTIVOS LTDA") + ",cnpj=" + Text(shopCnpj_) +
        ",ie=" + Text("257.384.190") + ",endereco=" + Text("AVENIDA BRASÍLIA") +
        ",bairro=" + Text("CAMPINAS") + ",cidade=" + Text("SÃO JOSÉ") + ",uf='SC',cep='88101-100'" +
        ",telefone=" + Text("(48) 3241-5566") + ",email=" + Text("contato@boaviagemauto.com.br") +
        ",pagina=" + Text("www.boaviagemauto.com.br") +
        ",juro=2,mora=0.33,multa=2,tolerancia=5,contacaixa=1,nf=0,filial=1,ccvenda=1,cccompra=2,"
        "ccdespesas=3,cccaixa=4,ccfinanceiras=5,contasangria=6,nro='1450',complemento=" +
        Text("SALA 2") + " WHERE codigo=1");
    batch_.Add(
        "INSERT INTO configos (tipo_objeto,id1_objeto,id2_objeto,id3_objeto,id4_objeto,id5_objeto,"
        "tipo_os,id1_os,id2_os,id3_os,baixar_estoque_os,lancar_os_completa_convenio,pdv,"
        "alerta_revisao,osrev_sempre,funcion_responsavel,funcionario_auto,valores_no_edt,semref,"
        "concluidas_TA,imprime_funcion) VALUES (1,'Placa','Modelo','Ano','Cor','KM',1,'KM entrada',"
        "'Combustível','Defeito',TRUE,TRUE,FALSE,0,FALSE,1,FALSE,TRUE,FALSE,FALSE,TRUE)");
    batch_.Add(
        "INSERT INTO confignf (operacao,impressao,serie,cfop,desccfop,cst,simples,crt,smtp_host,"
        "smtp_porta,smtp_user,smtp_ssl,smtp_enviar,email_nf,parcelas_duplicata,NCM_Padrao,smtp_tls) "
        "VALUES (1,0,'1','5933'," +
        Text("PRESTAÇÃO DE SERVIÇO") +
        ",'102',TRUE,1,'smtp.boaviagemauto.com.br','587','os@boaviagemauto.com.br',FALSE,TRUE,"
        "'nfe@boaviagemauto.com.br',TRUE,'87089990',TRUE)");
  }

  void Staff() {
    const std::array<Employee, 6> staff = {{
        {"ADMINISTRADOR", "ADMIN", "1234", 0, {}},
        {"CARLOS ALBERTO PEÇANHA", "CARLOS", "C4RL0S", 10, {700, 710, 720}},
        {"RAIMUNDO NONATO", "RAIMUNDO", "R41M", 8, {700, 710}},
        {"LUCIANA FERRÃO", "LUCIANA", "LUC1", 5, {100, 700, 720, 721, 725}},
        {"MARCOS VINÍCIUS", "MARCOS", "M4RC0S", 12, {700}},
        {"ÂNGELA MÁRCIA", "ANGELA", "4NG3L4", 0, {700, 768, 780}},
    }};
    int code = 0;
    for (const auto& person : staff) {
      ++code;
      batch_.Add("INSERT INTO funcion (codigo,nome,codenome,senha,comissao,id) VALUES (" +
                 std::to_string(code) + "," + Text(person.Name) + "," + Text(person.Login) + "," +
                 Text(person.Password) + "," + std::to_string(person.Commission) + "," +
                 Text(Badge(code)) + ")");
      std::vector<int> rights = person.Rights;
      if (code == 1) rights.assign(kAllRights.begin(), kAllRights.end());
      for (int right : rights)
        batch_.Add("INSERT INTO acessos (codigo,acesso) VALUES (" + std::to_string(code) + "," +
                   std::to_string(right) + ")");
    }
    employees_ = static_cast<int>(staff.size());
  }

  void Registers() {
    int code = 0;
    for (const auto& form : kForms)
      batch_.Add("INSERT INTO formas (codigo,descricao,evento,atalho,imprimeadicional,imprimecarne) "
                 "VALUES (" +
                 std::to_string(++code) + "," + Text(form.Name) + "," + std::to_string(form.Event) +
                 "," + Text(form.Shortcut) + "," + Bool(form.Event == 1) + "," +
                 Bool(form.Event == 1) + ")");
    batch_.Add("INSERT INTO desdobra VALUES (1," + Text("À VISTA") + ",1,0,0)");
    batch_.Add("INSERT INTO desdobra VALUES (2,'30/60/90',3,30,30)");
    batch_.Add("INSERT INTO desdobra VALUES (3,'ENTRADA + 2X',3,30,0)");
    batch_.Add("INSERT INTO desdobra VALUES (4,'30 DIAS',1,30,30)");
    code = 0;
    for (const char* situation : kSituations)
      batch_.Add("INSERT INTO situacao (codigo,descricao) VALUES (" + std::to_string(++code) + "," +
                 Text(situation) + ")");
    batch_.Add("INSERT INTO id (codigo,descricao,id1,id2,id3,id4,id5,termo) VALUES (1," +
               Text("VEÍCULO") + ",'Placa','Modelo','Ano','Cor','KM'," +
               Text("Declaro ter retirado o veículo nas condições descritas.") + ")");
    batch_.Add("INSERT INTO id (codigo,descricao,id1,id2,id3) VALUES (2," + Text("ELETRÔNICO") +
               "," + Text("Nº de série") + ",'Marca','Modelo')");
    code = 0;
    for (const auto& type : kOrderTypes) {
      ++code;
      batch_.Add("INSERT INTO chklst (codigo,Descricao,id1,id2,id3,obs,termo_de_garantia) VALUES (" +
                 std::to_string(code) + "," + Text(type.Name) + ",'KM entrada'," +
                 Text("Combustível") + ",'Defeito'," + Text("Conferir itens na entrega.") + "," +
                 Text("Garantia de 90 dias para serviços e peças, conforme o Código de Defesa "
                      "do Consumidor.") +
                 ")");
      for (const char* check : type.Checks)
        batch_.Add("INSERT INTO chklst1 (codigo,descricao) VALUES (" + std::to_string(code) + "," +
                   Text(check) + ")");
    }
    int cityCode = 0;
    for (const auto& city : kCities)
      batch_.Add("INSERT INTO cidades (id,codigouf,uf,codigo,cidade) VALUES (" + Text(city.Id) +
                 "," + Text(city.UfCode) + "," + Text(city.Uf) + "," + std::to_string(++cityCode) +
                 "," + Text(city.Name) + ")");
    code = 0;
    for (const auto& service : kServices)
      batch_.Add("INSERT INTO servicos (codigo,descricao,valor,grupo,subgrupo) VALUES (" +
                 std::to_string(++code) + "," + Text(service.Name) + "," + Cents(service.Price) +
                 "," + Text(service.Group) + "," + Text(service.Subgroup) + ")");
    // Two vouchers the settlement may take (their numbers all digits, as
    // the voucher window lets them be typed), and a supplier's bill.
    for (int i = 1; i <= 2; ++i)
      batch_.Add("INSERT INTO cp (codigo,data,descricao,documento,vencimento,valor,juro,multa,"
                 "baixado,tipo) VALUES (" +
                 std::to_string(i) + "," + Day(10 * i) + "," + Text("VALE COMPRAS") + "," +
                 Text("90" + Padded(i, 6)) + "," + Day(10 * i + 90) + "," + Cents(5000 * i) +
                 ",0,0,FALSE,3)");
    batch_.Add("INSERT INTO cp (codigo,data,descricao,documento,vencimento,valor,juro,multa,"
               "baixado,tipo) VALUES (3," +
               Day(5) + "," + Text("DISTRIBUIDORA DE PEÇAS SUL") + ",'NF-004512'," + Day(35) +
               ",1873.40,0,0,FALSE,1)");
    // A closed till shift of the workstation.
    batch_.Add("INSERT INTO pdv (numero,codigo,terminal,dti,hi,dtf,hf,fechou) VALUES (1,1,'CAIXA01'," +
               Day(0) + "," + sql::Time(8, 0) + "," + Day(0) + "," + sql::Time(18, 0) + ",TRUE)");
  }

  void Customers() {
    const int count = large_ ? 1500 : 30;
    for (int code = 1; code <= count; ++code) {
      Customer c;
      c.Code = code;
      const bool company = code % 4 == 0;
      const std::string surname = random_.Pick(kSurnames);
      if (company) {
        c.Name = std::string(random_.Pick(kCompanyKinds)) + surname + " LTDA";
        c.Document = NewCnpj(random_);
      } else {
        c.Name = std::string(random_.Pick(kFirstNames)) + " " + surname;
        c.Document = NewCpf(random_);
      }
      c.Place = &kCities[static_cast<std::size_t>(random_.Below(static_cast<int>(kCities.size())))];
      c.Street = random_.Pick(kStreets);
      c.Number = std::to_string(random_.Between(10, 2999));
      c.District = random_.Pick(kDistricts);
      c.Phone = "(48) 9" + Digits(random_, 4);
      c.Phone += "-" + Digits(random_, 4);
      c.Email = "cliente" + std::to_string(code) + "@exemplo.com.br";
      const int birthday = random_.Between(-25000, -6600);
      // The third customer is blocked, the fourth carries an alert, the
      // fifth buys within a limit.
      const bool blocked = code == 3;
      const bool alert = code == 4;
      const bool limited = code == 5;
      // Drawn one by one, in this order, so every compiler draws alike.
      const std::string contact = company ? "SR. " + std::string(random_.Pick(kFirstNames)) : "";
      const int registered = random_.Below(60);
      batch_.Add(
          "INSERT INTO cliente (codigo,id,nome,endereco,numero,complemento,bairro,cep,idcidade,"
          "cidade,uf,fone,email,contato,cnpj,ie,dtnascim,fantasia,obs,datacadastro,limite,limitar,"
          "cliente,fornecedor,bloqueio,alerta,marca,sexo,cliente_especial) VALUES (" +
          std::to_string(code) + "," + Text(Padded(code, 6)) + "," + Text(c.Name) + "," +
          Text(c.Street) + "," + Text(c.Number) + "," + (code % 7 == 0 ? Text("FUNDOS") : "NULL") +
          "," + Text(c.District) + "," + Text(c.Place->Cep) + "," + Text(c.Place->Id) + "," +
          Text(c.Place->Name) + "," + Text(c.Place->Uf) + "," + Text(c.Phone) + "," +
          Text(c.Email) + "," + (company ? Text(contact) : "NULL") +
          "," + Text(c.Document) + "," + (company ? Text("ISENTO") : "NULL") + "," +
          (company ? "NULL" : Day(birthday)) + "," + (company ? Text(c.Name) : "NULL") + "," +
          (alert ? Text("Cliente com cheque devolvido; receber só à vista.") : "NULL") + "," +
          Day(registered) + "," + (limited ? "500.00" : "0") + "," + Bool(limited) +
          ",TRUE,FALSE," + Bool(blocked) + "," + Bool(alert) + ",FALSE," +
          (company ? "NULL" : std::to_string(1 + code % 2)) + ",FALSE)");
      if (code % 3 == 0) {
        const std::string name = std::string(random_.Pick(kFirstNames)) + " " + surname;
        std::string phone = "(48) 3" + Digits(random_, 3);
        phone += "-" + Digits(random_, 4);
        batch_.Add("INSERT INTO cliente1 (codigo,nome,descricao,telefone,email) VALUES (" +
                   std::to_string(code) + "," + Text(name) + "," +
                   Text(company ? "COMPRAS" : "CÔNJUGE") + "," + Text(phone) + ",NULL)");
      }
      // The customer's vehicle.
      c.Object = code;
      for (int i = 0; i < 7; ++i)
        c.Plate += i == 3 || i >= 5 ? static_cast<char>('0' + random_.Below(10))
                                    : static_cast<char>('A' + random_.Below(26));
      c.Model = random_.Pick(kModels);
      const int year = random_.Between(2008, 2024);
      const std::string colour = random_.Pick(kColours);
      const int km = random_.Between(5, 220) * 1000;
      batch_.Add("INSERT INTO objeto (codigo,tipo,id1,id2,id3,id4,id5,cliente,lembrete) VALUES (" +
                 std::to_string(code) + ",1," + Text(c.Plate) + "," + Text(c.Model) + "," +
                 Text(std::to_string(year)) + "," + Text(colour) + "," +
                 Text(std::to_string(km)) + "," +
                 std::to_string(code) + "," + (code % 5 == 0 ? Text("Trocar óleo a cada 5.000 km") : "NULL") +
                 ")");
      customers_.push_back(std::move(c));
    }
    summary_.Customers = count;
  }

  void Products() {
    const int count = large_ ? 600 : 40;
    for (int code = 1; code <= count; ++code) {
      const Part& part = kParts[static_cast<std::size_t>((code - 1) % kParts.size())];
      Product p;
      p.Code = code;
      p.Brand = random_.Pick(kBrands);
      p.Name = part.Name;
      if (code > static_cast<int>(kParts.size())) p.Name += " " + p.Brand;
      p.Unit = part.Unit;
      p.Ref = p.Brand.substr(0, 3) + Padded(code, 5);
      p.Cost = part.Cost + random_.Below(500);
      p.Price = p.Cost * 17 / 10;
      const std::string similar = "S" + Padded((code - 1) % kParts.size() + 1, 4);
      const std::string barcode = Ean13("789" + Padded(1000 + code, 4) + Digits(random_, 5));
      const int minimum = random_.Between(1, 5);
      const int shelf = random_.Between(1, 12);
      const int box = random_.Between(1, 40);
      const int stock = random_.Between(0, 40);
      batch_.Add(
          "INSERT INTO produtos (codigo,ref,descricao,un,barra,marca,ncm,custo,venda,minimo,medio,"
          "balanca,validade,comissao,similar,prateleira,box,desconto,linha,produto,codigo_grupo,"
          "qtde,vendal,vlminimo) VALUES (" +
          std::to_string(code) + "," + Text(p.Ref) + "," + Text(p.Name) + "," + Text(p.Unit) + "," +
          Text(barcode) + "," + Text(p.Brand) +
          "," + Text(part.Ncm) + "," + Cents(p.Cost) + "," + Cents(p.Price) + "," +
          std::to_string(minimum) + "," + Cents(p.Cost) + ",FALSE,0,5," +
          Text(similar) + "," + Text("P" + std::to_string(shelf)) + "," + Text("B" + std::to_string(box)) + ",0," + Text("AUTOMOTIVA") + "," +
          Text(p.Name + " " + p.Brand + " aplicação linha leve, peça de reposição") + "," +
          std::to_string(1 + (code - 1) % 4) + "," + std::to_string(stock) + "," +
          Cents(p.Price * 95 / 100) + "," + Cents(p.Cost * 12 / 10) + ")");
      products_.push_back(std::move(p));
    }
    // Kits: products made of others.
    const int firstKit = count + 1;
    const std::array<std::array<int, 3>, 2> kits = {{{1, 2, 11}, {3, 8, 13}}};
    const std::array<const char*, 2> kitNames = {"KIT REVISÃO (FILTROS + ÓLEO)",
                                                 "KIT FREIO (PASTILHA + DISCO + FLUIDO)"};
    for (std::size_t k = 0; k < kits.size(); ++k) {
      const int code = firstKit + static_cast<int>(k);
      int cost = 0;
      for (int part : kits[k]) cost += products_[static_cast<std::size_t>(part - 1)].Cost;
      Product kit{code, "KIT" + Padded(code, 4), kitNames[k], "KT", "OFICINA", cost, cost * 16 / 10};
      batch_.Add("INSERT INTO produtos (codigo,ref,descricao,un,marca,custo,venda,similar,qtde) "
                 "VALUES (" +
                 std::to_string(code) + "," + Text(kit.Ref) + "," + Text(kit.Name) + ",'KT'," +
                 Text(kit.Brand) + "," + Cents(kit.Cost) + "," + Cents(kit.Price) + ",'KIT',0)");
      for (int part : kits[k]) {
        const Product& p = products_[static_cast<std::size_t>(part - 1)];
        batch_.Add("INSERT INTO prod1 (produto,codigo,ref,descricao,un,marca,qtde,custo,venda) "
                   "VALUES (" +
                   std::to_string(code) + "," + std::to_string(p.Code) + "," + Text(p.Ref) + "," +
                   Text(p.Name) + "," + Text(p.Unit) + "," + Text(p.Brand) + ",1," + Cents(p.Cost) +
                   "," + Cents(p.Price) + ")");
      }
      products_.push_back(std::move(kit));
    }
    summary_.Products = static_cast<int>(products_.size());
  }

  std::string EmployeeName(int Code) const {
    static const std::array<const char*, 6> names = {"ADMINISTRADOR",   "CARLOS ALBERTO PEÇANHA",
                                                     "RAIMUNDO NONATO", "LUCIANA FERRÃO",
                                                     "MARCOS VINÍCIUS", "ÂNGELA MÁRCIA"};
    return names[static_cast<std::size_t>(Code - 1)];
  }

  // A cash row, as the order windows write them.
  void Cash(int DayNumber, const std::string& Description, const std::string& Document, int Amount,
            const std::string& Form, int Movement, int Id, int Coupon) {
    batch_.Add("INSERT INTO caixa (data,hora,descricao,documento,entrada,saida,forma,movimento,"
               "movimentocaixa,id,terminal,status,origem,caixa,serial,operador,cc,obs,cupom) VALUES (" +
               Day(DayNumber) + "," + sql::Time(10 + Movement % 8, Movement % 60) + "," +
               Text(Description) + "," + Text(Document) + "," + Cents(Amount) + ",0," + Text(Form) +
               "," + std::to_string(Movement) + "," + std::to_string(Movement) + "," +
               std::to_string(Id) + ",'CAIXA01'," + Text("INCLUSÃO") + ",'OS',1,'192.168.0.10',1,1," +
               (Coupon == 0 ? Text("Lançamento de adiantamento recebido no balcão") : "NULL") + "," +
               (Coupon == 0 ? "NULL" : std::to_string(Coupon)) + ")");
  }

  void Orders() {
    const int count = large_ ? 10000 : 40;
    for (int number = 1; number <= count; ++number) Order(number, count);
    summary_.Orders = count;
  }

  void Order(int Number, int Count) {
    const std::string n = std::to_string(Number);
    // States in turn: open, open with an advance, budget, concluded,
    // settled. The last days' orders are still open.
    const int state = Number % 5;
    const bool settled = state == 4;
    // How a settled order is paid: cash, three receivables, card, or the
    // customer's account (covenant), which takes no expenses.
    const int payment = settled ? random_.Below(4) : -1;
    const Customer& c = customers_[static_cast<std::size_t>(random_.Below(static_cast<int>(customers_.size())))];
    const int day = (Number - 1) * 360 / Count;
    const int type = random_.Below(static_cast<int>(kOrderTypes.size()));
    const int employee = random_.Between(2, employees_);
    const int situation = settled ? 4 : random_.Between(1, 3);

    std::vector<Line> parts, labour, expenses;
    for (int i = random_.Between(1, 4); i > 0; --i) {
      const Product& p = products_[static_cast<std::size_t>(random_.Below(static_cast<int>(products_.size())))];
      const int quantity = random_.Between(1, 4);
      parts.push_back({p.Code, p.Name, p.Unit, quantity, p.Price, p.Cost, employee});
    }
    for (int i = random_.Between(1, 3); i > 0; --i) {
      const int s = random_.Below(static_cast<int>(kServices.size()));
      const int quantity = random_.Between(1, 2);
      const int who = random_.Between(2, employees_);
      labour.push_back({s + 1, kServices[static_cast<std::size_t>(s)].Name, "HR", quantity,
                        kServices[static_cast<std::size_t>(s)].Price, 0, who});
    }
    if (payment != 3 && random_.Chance(30)) {
      const int price = random_.Between(80, 250) * 100;
      expenses.push_back({0, "GUINCHO", "UN", 1, price, 0, employee});
    }

    int pc = 0, mo = 0, despesas = 0;
    int item = 0;
    for (const auto& line : parts) {
      pc += line.Total();
      batch_.Add("INSERT INTO os1 (numero,codigo,obs_pc,qtde,valor,custo,custototal,total,serie,"
                 "funcion,ordem) VALUES (" +
                 n + "," + std::to_string(line.Code) + ",NULL," + std::to_string(line.Quantity) +
                 "," + Cents(line.Price) + "," + Cents(line.Cost) + "," +
                 Cents(line.Cost * line.Quantity) + "," + Cents(line.Total()) + ",NULL," +
                 std::to_string(line.Employee) + "," + std::to_string(++item) + ")");
    }
    for (const auto& line : labour) {
      mo += line.Total();
      batch_.Add("INSERT INTO os2 (numero,codigomo,descricao,un,qtde,valor,total,tempo,codigo,obs) "
                 "VALUES (" +
                 n + "," + std::to_string(line.Code) + "," + Text(line.Name) + ",'HR'," +
                 std::to_string(line.Quantity) + "," + Cents(line.Price) + "," +
                 Cents(line.Total()) + "," + std::to_string(line.Quantity) + ".5," +
                 std::to_string(line.Employee) + ",NULL)");
    }
    for (const auto& line : expenses) {
      despesas += line.Total();
      batch_.Add("INSERT INTO os5 (numero,descricao,un,qtde,valor,total,funcion) VALUES (" + n +
                 "," + Text(line.Name) + ",'UN',1," + Cents(line.Price) + "," +
                 Cents(line.Total()) + "," + std::to_string(line.Employee) + ")");
    }
    for (const char* check : kOrderTypes[static_cast<std::size_t>(type)].Checks) {
      const bool done = random_.Chance(50) || state >= 3;
      // Who checked an item and when belong to a checked item only.
      batch_.Add("INSERT INTO os7 (numero,descricao,status,data,hora,funcion) VALUES (" + n + "," +
                 Text(check) + "," + Bool(done) + "," +
                 (done ? Day(day) + "," + sql::Time(9, 15) + "," + std::to_string(employee)
                       : std::string("NULL,NULL,NULL")) +
                 ")");
    }
    batch_.Add("INSERT INTO os9 (numero,data,hora,descricao,funcion) VALUES (" + n + "," + Day(day) +
               "," + sql::Time(8 + Number % 9, Number % 60) + "," + Text("ABERTURA DA OS") + "," +
               std::to_string(employee) + ")");

    const int total = pc + mo + despesas;
    int received = 0;
    // A covenant posts the whole order on the account, so it takes no advance.
    if (state == 1 || (settled && payment != 3 && random_.Chance(40))) {
      received = total * 3 / 10;
      const int movement = ++movement_;
      batch_.Add("INSERT INTO os10 (numero,data,descricao,documento,valor,forma,movimento,funcion,"
                 "data_lcto,hora_lcto,adiantamento,lcto_caixa) VALUES (" +
                 n + "," + Day(day) + "," + Text("ADIANTAMENTO") + "," + Text("ADT" + n) + "," +
                 Cents(received) + ",'DINHEIRO'," + std::to_string(movement) + "," +
                 std::to_string(employee) + "," + Day(day) + "," + sql::Time(11, 0) + ",TRUE,TRUE)");
      Cash(day, "ADIANTAMENTO OS " + n, "ADT" + n, received, "DINHEIRO", movement, 37, 0);
    }

    int movement = 0, coupon = 0;
    if (settled) {
      movement = ++movement_;
      coupon = ++coupon_;
      Settle(Number, c, day, payment, movement, coupon, parts, labour, expenses, pc, mo, despesas,
             total - received);
      ++summary_.SettledOrders;
    }

    const auto& typeRow = kOrderTypes[static_cast<std::size_t>(type)];
    const int km = random_.Between(5, 220) * 1000;
    const bool halfTank = random_.Chance(50);
    const bool noise = random_.Chance(50);
    batch_.Add(
        "INSERT INTO os (numero,data,filial,codigo_usuario,status,tipoobjeto,id1,id2,id3,id4,id5,"
        "codigo,cnpj,nome,endereco,nro,bairro,cidade,uf,cep,telefone,email,situacao,funcion,"
        "nomecontato,fonecontato,tipoos,id1cl,id2cl,id3cl,obs,despesas,mo,pc,total,vl_recebido,"
        "vl_saldo,vl_desconto,taxa_desconto,vl_juro,dtbaixa,movimento,numero_cupom,status_baixar,"
        "pgto,dados,data_entrega,hora_entrega,lembreteobj,desctipoos,desctipoobjeto,descid1,descid2,"
        "descid3,descid4,descid5,nomefunc,descsituacao,descid1cl,descid2cl,descid3cl) VALUES (" +
        n + "," + Day(day) + ",1," + std::to_string(employee) + "," + Text(settled ? "B" : "O") +
        ",1," + Text(c.Plate) + "," + Text(c.Model) + ",NULL,NULL,NULL," + std::to_string(c.Code) +
        "," + Text(c.Document) + "," + Text(c.Name) + "," + Text(c.Street) + "," + Text(c.Number) +
        "," + Text(c.District) + "," + Text(c.Place->Name) + "," + Text(c.Place->Uf) + "," +
        Text(c.Place->Cep) + "," + Text(c.Phone) + "," + Text(c.Email) + "," +
        std::to_string(situation) + "," + std::to_string(employee) + "," +
        Text(c.Name.substr(0, c.Name.find(' '))) + "," + Text(c.Phone) + "," +
        std::to_string(type + 1) + "," + Text(std::to_string(km)) + "," +
        Text(halfTank ? "1/2 TANQUE" : "RESERVA") + "," +
        Text(noise ? "BARULHO NA SUSPENSÃO" : "LUZ DA INJEÇÃO ACESA") + "," +
        Text(state == 2 ? "ORÇAMENTO VÁLIDO POR 15 DIAS" : "CLIENTE AGUARDA CONTATO") + "," +
        Cents(despesas) + "," + Cents(mo) + "," + Cents(pc) + "," + Cents(total) + "," +
        Cents(received) + "," + Cents(total - received) + ",0,0,0," +
        (settled ? Day(day + 2) : "NULL") + "," + (settled ? std::to_string(movement) : "NULL") +
        "," + (settled ? std::to_string(coupon) : "NULL") + "," +
        std::to_string(state == 2 ? 2 : (state >= 3 ? 1 : 0)) + ",0," +
        Text("Cliente relata: " + std::string(state == 2 ? "pedir orçamento" : "revisar o veículo") +
             ".") +
        "," + Day(day + 3) + "," + sql::Time(17, 30) + "," +
        (Number % 6 == 0 ? Text("Próxima troca de óleo em 5.000 km") : "NULL") + "," +
        Text(typeRow.Name) + "," + Text("VEÍCULO") + ",'Placa','Modelo','Ano','Cor','KM'," +
        Text(EmployeeName(employee).substr(0, 40)) + "," +
        Text(kSituations[static_cast<std::size_t>(situation - 1)]) + ",'KM entrada'," +
        Text("Combustível") + ",'Defeito')");
  }

  void Settle(int Number, const Customer& C, int DayNumber, int Payment, int Movement, int Coupon,
              const std::vector<Line>& Parts, const std::vector<Line>& Labour,
              const std::vector<Line>& Expenses, int Pc, int Mo, int Despesas, int Due) {
    const std::string n = std::to_string(Number);
    const std::string m = std::to_string(Movement);
    const std::string cn = std::to_string(Coupon);
    batch_.Add("INSERT INTO cupom (numero,data,hora,codigo,produtos,despesas,servicos,desconto,"
               "encargos,total,movimento,vendedor,terminal,numero_receita_filial,os,osnumero,"
               "filial_geradora_da_receita) VALUES (" +
               cn + "," + Day(DayNumber + 2) + "," + sql::Time(16, 0) + "," +
               std::to_string(C.Code) + "," + Cents(Pc) + "," + Cents(Despesas) + "," + Cents(Mo) +
               ",0,0," + Cents(Pc + Mo + Despesas) + "," + m + "," +
               std::to_string(Parts.front().Employee) + ",'CAIXA01'," + cn + ",TRUE," + n + ",1)");
    int line = 0;
    for (const auto& part : Parts)
      batch_.Add("INSERT INTO cupom1 (numero,item,codigo,qtde,valor,custo,custototal,desconto,"
                 "vldesconto) VALUES (" +
                 cn + "," + std::to_string(static_cast<long long>(Coupon % 100000000) * 100 + ++line) +
                 "," + std::to_string(part.Code) + "," + std::to_string(part.Quantity) + "," +
                 Cents(part.Price) + "," + Cents(part.Cost) + "," + Cents(part.Cost * part.Quantity) +
                 ",0,0)");
    for (const auto& work : Labour)
      batch_.Add("INSERT INTO cupom3 (numero,codigo,descricao,un,valor,qtde,desconto,vlliquido,"
                 "funcion) VALUES (" +
                 cn + "," + std::to_string(work.Code) + "," + Text(work.Name) + ",'HR'," +
                 Cents(work.Price) + "," + std::to_string(work.Quantity) + ",0," +
                 Cents(work.Total()) + "," + std::to_string(work.Employee) + ")");
    for (const auto& expense : Expenses)
      batch_.Add("INSERT INTO cupom4 (numero,codigo,descricao,un,valor,qtde,total,funcion) VALUES (" +
                 cn + ",1," + Text(expense.Name) + ",'UN'," + Cents(expense.Price) + ",1," +
                 Cents(expense.Total()) + "," + std::to_string(expense.Employee) + ")");

    // The instalments: one, or three on receivables (the last takes the
    // odd cents).
    const int pieces = Payment == 1 ? 3 : 1;
    const Form& form = kForms[Payment == 0 ? 0 : Payment == 1 ? 1 : Payment == 2 ? 2 : 7];
    for (int i = 1; i <= pieces; ++i) {
      const int amount = i < pieces ? Due / pieces : Due - Due / pieces * (pieces - 1);
      const std::string dup = n + "-" + std::to_string(i);
      const int due = DayNumber + 2 + (pieces > 1 ? 30 * i : 0);
      batch_.Add("INSERT INTO cupom2 (numero,dup,venc,valor,forma,pgto,evento) VALUES (" + cn + "," +
                 Text(dup) + "," + Day(due) + "," + Cents(amount) + "," + Text(form.Name) + "," +
                 Bool(form.Event == 0) + "," + std::to_string(form.Event) + ")");
      batch_.Add("INSERT INTO os3 (numero,dup,venc,valor,pgto,forma,pgto_com_vale_compras,"
                 "vale_compras_numero) VALUES (" +
                 n + "," + Text(dup) + "," + Day(due) + "," + Cents(amount) + "," +
                 Bool(form.Event == 0) + "," + Text(form.Name) + ",FALSE,NULL)");
      if (form.Event == 0) {
        Cash(DayNumber + 2, "RECTO OS " + n + " Placa " + C.Plate, dup, amount, form.Name, Movement,
             35, Coupon);
      } else if (form.Event == 1) {
        const int receivable = ++receivable_;
        const std::string twelve = "51" + Padded(1, 2) + Padded(receivable, 8);
        batch_.Add("INSERT INTO cr (nro,codigo,nome,data,descricao,documento,forma_pgto,vencimento,"
                   "valor,juro,multa,jurop,multap,tolerancia,movimento,baixado,anulado,"
                   "dtatualizacao,tipo,cc,id,cupom) VALUES (" +
                   std::to_string(receivable) + "," + std::to_string(C.Code) + "," + Text(C.Name) +
                   "," + Day(DayNumber + 2) + "," + Text("PARCELA OS " + n) + "," +
                   Text(Ean13(twelve)) + "," + Text(form.Name) + "," + Day(due) + "," +
                   Cents(amount) + ",0,0,2,2,5," + m + ",FALSE,FALSE," + Day(DayNumber + 2) +
                   ",2,1,2," + cn + ")");
      }
    }
    if (form.Event == 7) {
      // The covenant posts the order line by line on the customer's account.
      auto post = [&](const Line& L) {
        batch_.Add("INSERT INTO ficha (codigo,data,qtde,descricao,documento,debito,debito_liquido,"
                   "credito,credito_liquido,desconto,movimento,movimentocaixa,baixado,funcion,"
                   "lctomanual,venda,tipo_lancamento) VALUES (" +
                   std::to_string(C.Code) + "," + Day(DayNumber + 2) + "," +
                   std::to_string(L.Quantity) + "," + Text(L.Name) + "," + Text("OS-" + n) + "," +
                   Cents(L.Total()) + "," + Cents(L.Total()) + ",0,0,0," + m + "," + m +
                   ",FALSE,1,FALSE," + cn + ",0)");
      };
      for (const auto& part : Parts) post(part);
      for (const auto& work : Labour) post(work);
    }
  }

  void Revisions() {
    const int count = large_ ? 200 : 3;
    for (int nro = 1; nro <= count; ++nro) {
      const Customer& c = customers_[static_cast<std::size_t>(nro % customers_.size())];
      const std::string r = std::to_string(nro);
      batch_.Add("INSERT INTO osrev (nro,codigo,objeto,data,descricao,funcionario) VALUES (" + r +
                 "," + std::to_string(c.Code) + "," + std::to_string(c.Object) + "," +
                 Day(200 + nro) + "," + Text("REVISÃO DOS 10.000 KM") + ",2)");
      const Product& p = products_[static_cast<std::size_t>(nro % products_.size())];
      batch_.Add("INSERT INTO osrev1 (nro,codigo,qtde,descricao) VALUES (" + r + "," +
                 std::to_string(p.Code) + ",1," + Text(p.Name) + ")");
      batch_.Add("INSERT INTO osrev2 (nro,codigo,descricao) VALUES (" + r + ",1," +
                 Text("TROCA DE ÓLEO E FILTRO") + ")");
      batch_.Add("INSERT INTO osrev3 (nro,descricao) VALUES (" + r + "," + Text("LAVAGEM") + ")");
    }
    revisions_ = count;
  }

  void Counters() {
    batch_.Add("UPDATE sistema SET OS_Numero_sequencial=" + std::to_string(summary_.Orders) +
               ",OSREV_Numero_sequencial=" + std::to_string(revisions_) +
               ",CR_Numero_sequencial=" + std::to_string(receivable_) +
               ",CUPOM_Numero_sequencial=" + std::to_string(coupon_) +
               ",CLI_Numero_sequencial=" + std::to_string(summary_.Customers) +
               ",movimento=" + std::to_string(movement_) + " WHERE codigo=1");
  }

  Batch batch_;
  Random random_;
  bool large_;
  std::string shopCnpj_ = shell::formata_cnpj("11444777000161");
  int employees_ = 0;
  int movement_ = 0;
  int coupon_ = 0;
  int receivable_ = 0;
  int revisions_ = 0;
  std::vector<Customer> customers_;
  std::vector<Product> products_;
  DemoSummary summary_;
};

}  // namespace

DemoSummary FillDemoShop(ShopDatabase& Shop, const DemoOptions& Options) {
  return Generator(Shop, Options).Run();
}

std::string DumpTable(ShopDatabase& Shop, const std::string& Name) {
  const ShopTable* table = FindShopTable(Name);
  if (table == nullptr) throw std::invalid_argument("No table " + Name + " in the shop");
  std::string order;
  for (const auto& column : table->Columns) {
    if (column.Type == ColumnType::Memo || column.Type == ColumnType::Graphic) continue;
    order += (order.empty() ? "" : ",") + column.Name;
  }
  return "[" + table->Name + "]\n" +
         Shop.Dump("SELECT * FROM " + table->Name + " ORDER BY " + order);
}

std::string DumpShop(ShopDatabase& Shop) {
  std::string out;
  for (const auto& table : ShopTables())
    if (table.Place == TablePlace::Shop) out += DumpTable(Shop, table.Name);
  return out;
}

}  // namespace vortaq::shop
