// The demo shop: a believable Brazilian service shop written into a folder
// made by the schema tool, the same rows for the same seed.
//
// It holds the shop's row and settings, employees with their rights,
// payment forms of every event with their shortcut letters, payment plans,
// order and object types with their check-lists, cities (one name in two
// states), customers with valid CPF or CNPJ and accented names (a blocked
// one, one with an alert, one with a credit limit), products with kits,
// services, and orders in every state: open, with an advance, budget,
// concluded and settled, with lines, advances and the settlement's cash,
// receivable, account and coupon rows. Every order's stored totals are the
// sums of its lines, and the counters of "sistema" stand at the last
// numbers used.
#pragma once

#include <cstdint>
#include <string>

namespace vortaq::shop {

class ShopDatabase;

enum class DemoSize {
  Small,  // tens of orders, for tests
  Large,  // 10,000 orders, for benchmarks
};

struct DemoOptions {
  DemoSize Size = DemoSize::Small;
  std::uint64_t Seed = 1;
};

struct DemoSummary {
  int Customers = 0;
  int Products = 0;
  int Orders = 0;
  int SettledOrders = 0;
};

// Fills the shop's tables, which must be empty but for the row of
// "sistema" the schema tool writes.
DemoSummary FillDemoShop(ShopDatabase& Shop, const DemoOptions& Options);

// Every row of the table of the description (in Shop's folder), after a
// line "[name]", in the order of all its columns but the BLOBs.
std::string DumpTable(ShopDatabase& Shop, const std::string& Table);

// Every row of every table of the shop's folder, table by table in the
// description's order, each table's rows in the order of all its columns:
// the same rows give the same bytes.
std::string DumpShop(ShopDatabase& Shop);

}  // namespace vortaq::shop
