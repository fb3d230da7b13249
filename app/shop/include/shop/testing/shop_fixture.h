// A shop for tests of the layers above: the shop's tables made in a fresh
// temporary folder and the workstation's tables in another (its "path"
// row pointing at the first), both removed with the fixture, and builders
// that write the rows a scenario needs.
//
// The builders write through SQL like the windows do. An order's stored
// totals are always the sums of the lines and advances given to it; the
// counters of "sistema" follow the numbers the builders take.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shop/schema/shop_database.h"
#include "testing/temp_folder.h"

namespace vortaq::shop::testing {

struct ShopRowSpec {
  std::string Fantasia = "OFICINA TESTE";
  std::string Razao = "OFICINA TESTE LTDA";
  std::string Cnpj = "11.444.777/0001-61";
  std::string Cidade = "SÃO JOSÉ";
  std::string Uf = "SC";
  int Filial = 1;
  double Juro = 2;
  double Multa = 2;
  int Tolerancia = 5;
  int ContaCaixa = 1;
  int CcVenda = 1;
};

struct CountersSpec {
  int Os = 0;
  int OsRev = 0;
  double Cr = 0;
  int Cupom = 0;
  int Cli = 0;
  int Movimento = 0;
};

struct CustomerSpec {
  std::string Nome = "JOSÉ DA SILVA";
  std::string Cnpj = "529.982.247-25";  // a CPF or a CNPJ, as the register stores it
  std::string Ie;
  std::string Cidade = "SÃO JOSÉ";
  std::string Uf = "SC";
  bool Bloqueio = false;
  bool Alerta = false;
  bool Limitar = false;
  double Limite = 0;
  std::string DtNascim;  // 'yyyy-mm-dd' without apostrophes, or empty
};

struct ProductSpec {
  std::string Descricao = "FILTRO DE ÓLEO";
  std::string Ref;
  std::string Barra;
  std::string Un = "UN";
  double Custo = 10;
  double Venda = 18.5;
  double Qtde = 10;
  std::string Similar;
};

struct KitPart {
  int Product;
  double Qtde;
};

struct OrderSpec {
  int Customer = 0;
  int Employee = 0;      // 0: none
  std::string Status = "O";
  int StatusBaixar = 0;  // 1 concluded, 2 budget
  struct Material {
    int Product;
    double Qtde;
    double Valor;
  };
  struct Service {
    std::string Descricao;
    double Qtde;
    double Valor;
  };
  struct Expense {
    std::string Descricao;
    double Valor;
  };
  std::vector<Material> Materials;
  std::vector<Service> Services;
  std::vector<Expense> Expenses;
  std::vector<double> Advances;  // each a row of os10 marked as an advance
};

class ShopFixture {
 public:
  enum class Start { Empty, Demo };
  // Makes the tables; the shop row of "sistema" holds only its counters.
  // Start::Demo fills them as FillDemoShop(Shop(), {}) does. The shop's
  // files are a copy of the first such shop the process made (MakeOnce).
  explicit ShopFixture(Start What = Start::Empty);
  ~ShopFixture();
  ShopFixture(const ShopFixture&) = delete;
  ShopFixture& operator=(const ShopFixture&) = delete;

  const std::string& DataFolder() const { return data_; }
  const std::string& LocalFolder() const { return local_; }
  ShopDatabase& Shop();
  ShopDatabase& Local();
  // Closes the fixture's own databases, so a test may open the folders
  // elsewhere alone; the next Shop() or Local() opens them again.
  void Close();

  void ShopRow(const ShopRowSpec& Spec = {});
  void Counters(const CountersSpec& Spec);
  // Each returns the new row's code.
  int Customer(const CustomerSpec& Spec = {});
  int Product(const ProductSpec& Spec = {});
  int Kit(const std::string& Descricao, const std::vector<KitPart>& Parts);
  int Employee(const std::string& Nome, const std::string& Login, const std::string& Senha,
               const std::vector<int>& Rights = {});
  int PaymentForm(const std::string& Descricao, int Evento, const std::string& Atalho);
  // The forms of events 0 to 7 with the shortcut letters D C T B H V Q N.
  void StandardPaymentForms();
  int Plan(const std::string& Descricao, int Parcelas, int Periodo, int Partida);
  // Takes the next order number from the counter and writes the order, its
  // lines and advances, and its totals.
  int Order(const OrderSpec& Spec);

  // The rows of the tables, as the demo shop's dump writes them.
  std::string Snapshot(const std::vector<std::string>& Tables);

 private:
  int NextCode(const std::string& Table, const std::string& Column);

  ::vortaq::testing::TempFolder dataFolder_;
  ::vortaq::testing::TempFolder localFolder_;
  std::string data_;
  std::string local_;
  std::unique_ptr<ShopDatabase> shop_;
  std::unique_ptr<ShopDatabase> localDb_;
};

}  // namespace vortaq::shop::testing
