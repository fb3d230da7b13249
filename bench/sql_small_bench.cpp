// Small statements and money sums, in this engine beside SQLite: the
// statements an application's forms and lists send most, each reading a
// few rows (20 to 50 by a key range, a point, an IN of a few keys) with
// LENGTH, CASE, COALESCE, IFNULL, || and the like in the select list, and
// aggregates and filters over a DECIMAL column of money. What such a
// statement costs is mostly what every run of it pays before its first row
// (finding and opening its tables, laying out its result), so each is
// measured three ways (sql_bench_data.h): prepared once and run again
// (repeated), prepared from its text in a new handle each run (first), and
// prepared from its text again in one handle (text). The closing table has
// each kind's times, their ratios (this engine over SQLite) and medians.
//
//   sql_small_bench [--repeated-only] [--off=NAME,...] [benchmark flags]
//
// The shop is the SQL benchmarks' own (sql_bench_data.h) with one more
// table, payments (id, ordernum, customer, paid, amount DECIMAL(12,2)): a
// payment per order, its amount the order's total, made by the same
// statements in both engines. --check compares both engines' rows.
#include <cstring>
#include <string>
#include <vector>

#include "fast_path_flags.h"
#include "sql_bench_data.h"

namespace {

using vortaq::bench::TQuerySpec;

class TSmallData : public vortaq::bench::TData {
 public:
  TSmallData() : TData(true) {
    // The statements below run on this data.
    vortaq::bench::CurrentData() = this;
    const char* const kMake[] = {
        "CREATE TABLE payments (id INTEGER NOT NULL, ordernum INTEGER NOT NULL, customer "
        "INTEGER NOT NULL, paid DATE, amount DECIMAL(12,2) NOT NULL, PRIMARY KEY (id))",
        "CREATE INDEX payments_customer ON payments (customer)",
        "INSERT INTO payments SELECT num, num, customer, day, total FROM orders"};
    for (const char* text : kMake) {
      vortaq::bench::RunEngineStatements(text);
      Exec(text);
    }
  }
};

// One text for both engines where the dialects agree.
TQuerySpec Same(const char* Name, const char* Text) {
  return {Name, Text, Text};
}

const std::vector<TQuerySpec> kQueries = {
    // A few rows by a key range, a point or a short list of keys.
    Same("length", "SELECT id, LENGTH(name) AS len FROM customers WHERE id <= 50"),
    Same("case",
         "SELECT num, CASE WHEN total >= 5000 THEN 'alto' ELSE 'baixo' END AS faixa FROM orders "
         "WHERE num BETWEEN 100 AND 140"),
    Same("coalesce", "SELECT id, COALESCE(city, name) FROM customers WHERE id BETWEEN 200 AND 230"),
    Same("concat", "SELECT id, name || ' - ' || city FROM customers WHERE id <= 40"),
    {"ifnull", "SELECT num, IFNULL(total THEN 0 ELSE total) FROM orders WHERE num <= 30",
     "SELECT num, IFNULL(total, 0) FROM orders WHERE num <= 30"},
    Same("inlist", "SELECT id, name, city FROM customers WHERE id IN (3, 17, 250, 4000, 9999)"),
    Same("upper", "SELECT id, UPPER(city) FROM customers WHERE id BETWEEN 1000 AND 1025"),
    Same("point", "SELECT name, city FROM customers WHERE id = 77"),
    Same("lines", "SELECT item, product, qty, qty * price FROM items WHERE ordernum = 4242"),
    Same("custorders", "SELECT num, day, total FROM orders WHERE customer = 42"),
    Same("join",
         "SELECT o.num, c.name, o.total FROM orders o INNER JOIN customers c ON c.id = o.customer "
         "WHERE o.num <= 20"),
    Same("count", "SELECT COUNT(*) FROM items WHERE ordernum BETWEEN 10 AND 15"),
    // Money: a DECIMAL column summed, averaged, compared.
    Same("m_sum", "SELECT SUM(amount) FROM payments"),
    // SQLite's average to the cents this program's check compares money by.
    {"m_avg", "SELECT AVG(amount) FROM payments", "SELECT ROUND(AVG(amount), 2) FROM payments"},
    Same("m_minmax", "SELECT MIN(amount), MAX(amount) FROM payments"),
    Same("m_count", "SELECT COUNT(*), SUM(amount) FROM payments WHERE amount >= 5000"),
    Same("m_where", "SELECT id, amount FROM payments WHERE amount > 9990"),
    Same("m_group",
         "SELECT customer, COUNT(*), SUM(amount) FROM payments WHERE customer <= 100 GROUP BY "
         "customer"),
    {"m_few", "SELECT SUM(amount), AVG(amount) FROM payments WHERE id <= 50",
     "SELECT SUM(amount), ROUND(AVG(amount), 2) FROM payments WHERE id <= 50"},
    Same("m_range", "SELECT id, amount FROM payments WHERE id BETWEEN 500 AND 540"),
    Same("m_cust", "SELECT id, paid, amount FROM payments WHERE customer = 77"),
};

}  // namespace

int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  vortaq::bench::FirstRuns() = true;
  vortaq::bench::TextRuns() = true;
  TSmallData data;
  return vortaq::bench::RunBenchmarks(argc, argv, kQueries);
}
