// Query shapes an application's lists and reports write, in this engine
// beside SQLite, on a shop of its own: customers (id, name, city, state),
// products (id, description, price, category), orders (id, customer_id,
// order_date, status, total) and order_items (order_id, line, product_id,
// qty, price), with the same keys and indexes in both engines. Each query is
// prepared once and run many times, reading every row; the program ends
// with both engines' time per run and their ratio (this engine over
// SQLite). Caches and settings as in the other SQL benchmarks
// (sql_bench_data.h).
//
//   sql_shapes_bench [--scale N] [--no-shape-plans] [benchmark flags]
//
// The full shop has 10,000 customers, 5,000 products, 100,000 orders and
// 500,000 order items; --scale N divides every count by N. Products of the
// last tenth are never sold, and customers of the last tenth never order.
// --no-shape-plans runs this engine without the plans these shapes brought
// (sql_bench_data.h), to compare both ways.
//
// Queries:
//   notin       products never sold: id NOT IN (SELECT product_id FROM
//               order_items)
//   desctop     the last 10 order items by their key (order_id DESC,
//               line DESC), the primary key walked backwards
//   ascleft     the first 10 orders with their customer, LEFT JOIN, by id
//   descjoin    the last 10 orders with their customer, inner join, by id
//               DESC
//   eqrange     one customer's orders of two years not of status 3
//   eqbetween   one customer's orders among the first half of the ids
//   selfjoin    customers sharing a name
//   join4       the 10 cities buying most of one category (4 tables,
//               GROUP BY, ORDER BY the sum, TOP)
//   intext      customers of the cities of the first 20 customers (IN on
//               a text column)
//   nestedin    customers who bought one product (IN inside IN)
//   stddev      the spread of the prices per product (SQLite: an
//               aggregate of this program's)
//   antijoin    customers without orders (LEFT JOIN ... IS NULL)
//   leftcount   every customer with the count of its orders
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sql_bench_data.h"

namespace {

using namespace vortaq;
using vortaq::bench::TQuerySpec;
using vortaq::bench::TRow;

int gScale = 1;

class TShapeData : public vortaq::bench::TData {
 public:
  TShapeData() : TData(false) {
    const int customers = 10000 / gScale;
    const int products = 5000 / gScale;
    const int orders = 100000 / gScale;
    Create("customers",
           {{"id", ftInteger, 0},
            {"name", ftString, 40},
            {"city", ftString, 30},
            {"state", ftString, 2}},
           {{1}, {2}});
    Create("products",
           {{"id", ftInteger, 0},
            {"description", ftString, 40},
            {"price", ftFloat, 0},
            {"category", ftString, 20}},
           {{1}});
    Create("orders",
           {{"id", ftInteger, 0},
            {"customer_id", ftInteger, 0},
            {"order_date", ftDate, 0},
            {"status", ftInteger, 0},
            {"total", ftFloat, 0}},
           {{1}, {2}, {3}});
    Create("order_items",
           {{"order_id", ftInteger, 0},
            {"line", ftInteger, 0},
            {"product_id", ftInteger, 0},
            {"qty", ftInteger, 0},
            {"price", ftFloat, 0}},
           {{1, 2}, {3}});

    std::mt19937 random(11);
    // Names from a pool a little smaller than the customers, so that some
    // are shared.
    std::vector<std::string> names;
    for (int i = 0; i < customers * 8 / 10; ++i) names.push_back(vortaq::bench::Name(random));
    static const char* const kStates[] = {"SP", "RJ", "MG", "RS", "PR", "BA", "PE", "SC"};
    Exec("BEGIN");
    Fill("customers", customers, [&](int n, TRow& row) {
      row.Int(1, n + 1);
      row.Text(2, names[random() % names.size()]);
      row.Text(3, "city" + std::to_string(random() % 300));
      row.Text(4, kStates[random() % 8]);
    });
    Fill("products", products, [&](int n, TRow& row) {
      row.Int(1, n + 1);
      row.Text(2, "product " + std::to_string(n));
      row.Float(3, static_cast<double>(random() % 100000) / 100.0);
      row.Text(4, "cat" + std::to_string(random() % 20));
    });
    const int buyers = customers * 9 / 10;
    Fill("orders", orders, [&](int n, TRow& row) {
      row.Int(1, n + 1);
      row.Int(2, static_cast<std::int32_t>(random() % buyers) + 1);
      row.Int(3, 738000 + static_cast<std::int32_t>(random() % 1500));
      row.Int(4, static_cast<std::int32_t>(random() % 5));
      row.Float(5, static_cast<double>(random() % 1000000) / 100.0);
    });
    const int sold = products * 9 / 10;
    Fill("order_items", orders * 5, [&](int n, TRow& row) {
      row.Int(1, n / 5 + 1);
      row.Int(2, n % 5 + 1);
      row.Int(3, static_cast<std::int32_t>(random() % sold) + 1);
      row.Int(4, static_cast<std::int32_t>(random() % 10) + 1);
      row.Float(5, static_cast<double>(random() % 100000) / 100.0);
    });
    Exec("COMMIT");
    // The sample standard deviation, as this engine's STDDEV computes it.
    sqlite3_create_function(Lite(), "stddev", 1, SQLITE_UTF8, nullptr, nullptr, &StdDevStep,
                            &StdDevFinal);
  }

 private:
  struct TMoments {
    double Count, Sum, Squares;
  };
  static void StdDevStep(sqlite3_context* Context, int /*Count*/, sqlite3_value** Values) {
    auto* m = static_cast<TMoments*>(sqlite3_aggregate_context(Context, sizeof(TMoments)));
    if (m == nullptr || sqlite3_value_type(Values[0]) == SQLITE_NULL) return;
    const double x = sqlite3_value_double(Values[0]);
    m->Count += 1;
    m->Sum += x;
    m->Squares += x * x;
  }
  static void StdDevFinal(sqlite3_context* Context) {
    auto* m = static_cast<TMoments*>(sqlite3_aggregate_context(Context, 0));
    if (m == nullptr || m->Count < 2) {
      sqlite3_result_null(Context);
      return;
    }
    const double v = std::max(0.0, m->Squares - m->Sum * m->Sum / m->Count);
    sqlite3_result_double(Context, std::sqrt(v / (m->Count - 1)));
  }
};

// 2023-01-01 is day 738521, 2024-12-31 day 739251.
const std::vector<TQuerySpec> kQueries = {
    {"notin",
     "SELECT id, description FROM products WHERE id NOT IN (SELECT product_id FROM "
     "order_items)",
     "SELECT id, description FROM products WHERE id NOT IN (SELECT product_id FROM "
     "order_items)"},
    {"desctop",
     "SELECT order_id, line, product_id, qty FROM order_items ORDER BY order_id DESC, line DESC "
     "TOP 10",
     "SELECT order_id, line, product_id, qty FROM order_items ORDER BY order_id DESC, line DESC "
     "LIMIT 10"},
    {"ascleft",
     "SELECT o.id, o.total, c.name FROM orders o LEFT OUTER JOIN customers c ON c.id = "
     "o.customer_id ORDER BY o.id TOP 10",
     "SELECT o.id, o.total, c.name FROM orders o LEFT OUTER JOIN customers c ON c.id = "
     "o.customer_id ORDER BY o.id LIMIT 10"},
    {"descjoin",
     "SELECT o.id, o.total, c.name FROM orders o INNER JOIN customers c ON c.id = o.customer_id "
     "ORDER BY o.id DESC TOP 10",
     "SELECT o.id, o.total, c.name FROM orders o INNER JOIN customers c ON c.id = o.customer_id "
     "ORDER BY o.id DESC LIMIT 10"},
    {"eqrange",
     "SELECT id, order_date, total FROM orders WHERE customer_id = 42 AND order_date >= "
     "'2023-01-01' AND order_date <= '2024-12-31' AND status <> 3",
     "SELECT id, order_date, total FROM orders WHERE customer_id = 42 AND order_date >= 738521 "
     "AND order_date <= 739251 AND status <> 3"},
    {"eqbetween",
     "SELECT id, order_date, total FROM orders WHERE customer_id = 42 AND id BETWEEN 1 AND 50000",
     "SELECT id, order_date, total FROM orders WHERE customer_id = 42 AND id BETWEEN 1 AND "
     "50000"},
    {"selfjoin",
     "SELECT a.id, b.id, a.name FROM customers a INNER JOIN customers b ON a.name = b.name WHERE "
     "a.id < b.id",
     "SELECT a.id, b.id, a.name FROM customers a INNER JOIN customers b ON a.name = b.name WHERE "
     "a.id < b.id"},
    {"join4",
     "SELECT c.city, SUM(i.qty * i.price) AS amount FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id INNER JOIN order_items i ON i.order_id = o.id INNER JOIN products p "
     "ON p.id = i.product_id WHERE p.category = 'cat7' GROUP BY c.city ORDER BY amount DESC TOP "
     "10",
     "SELECT c.city, SUM(i.qty * i.price) AS amount FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id INNER JOIN order_items i ON i.order_id = o.id INNER JOIN products p "
     "ON p.id = i.product_id WHERE p.category = 'cat7' GROUP BY c.city ORDER BY amount DESC "
     "LIMIT 10"},
    {"intext",
     "SELECT id, name FROM customers WHERE city IN (SELECT city FROM customers WHERE id <= 20)",
     "SELECT id, name FROM customers WHERE city IN (SELECT city FROM customers WHERE id <= 20)"},
    {"nestedin",
     "SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM orders WHERE id IN "
     "(SELECT order_id FROM order_items WHERE product_id = 77))",
     "SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM orders WHERE id IN "
     "(SELECT order_id FROM order_items WHERE product_id = 77))"},
    {"stddev", "SELECT product_id, STDDEV(price) FROM order_items GROUP BY product_id",
     "SELECT product_id, stddev(price) FROM order_items GROUP BY product_id"},
    {"antijoin",
     "SELECT c.id, c.name FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "WHERE o.id IS NULL",
     "SELECT c.id, c.name FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "WHERE o.id IS NULL"},
    {"leftcount",
     "SELECT c.id, COUNT(o.id) FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "GROUP BY c.id",
     "SELECT c.id, COUNT(o.id) FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "GROUP BY c.id"},
};

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      gScale = std::max(1, std::atoi(argv[++i]));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  TShapeData data;
  vortaq::bench::CurrentData() = &data;
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
