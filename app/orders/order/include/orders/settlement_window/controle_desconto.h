// ControleDesconto: the discount window ("Descontos") of the settlement
// without its window, over the settlement's fields. Four amounts, each the
// text of formata_valor: the gross amount (edtvenda, fixed), the
// percentage, the discount amount and the net. Leaving one of the last
// three recomputes the other two from it, each computed value passed
// through its two-decimal text before the next step reads it:
//   percentage  amount = gross × % ÷ 100 (0 clears it), net = gross − amount;
//   amount      % = amount ÷ gross × 100 (0,00 for a gross of 0 or less),
//               net = gross − amount;
//   net         amount = gross − net, % as above.
// No bound applies: above 100 % the net is negative.
// ok recomputes from the net and writes the percentage, the amount and
// the net plus the settlement's interest back into the settlement's
// fields; leaving without ok writes nothing.
#pragma once

#include <string>

namespace vortaq::orders {

struct CamposFechamento;

class ControleDesconto {
 public:
  explicit ControleDesconto(CamposFechamento& fechamento) : fechamento_(fechamento) {}

  std::string edtvenda, edtdesconto, edtvldesconto, edtliquido;
  std::string foco;

  void ativa();
  void sai_desconto();
  void sai_vldesconto();
  void sai_liquido();
  void ok();

 private:
  void percentual_do_valor();

  CamposFechamento& fechamento_;
};

}  // namespace vortaq::orders
