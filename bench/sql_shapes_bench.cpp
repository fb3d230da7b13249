// Query shapes an application's lists and reports write, in this engine
// beside SQLite, on a shop of its own: customers (id, name, city, state),
// products (id, description, price, category), orders (id, customer_id,
// order_date, status, total) and order_items (order_id, line, product_id,
// qty, price), with the same keys and indexes in both engines. Each query is
// prepared once and run many times, reading every row, and prepared from
// its text in a new handle for each run (its first run); the program ends
// with both engines' time per run of each kind and their ratio (this engine
// over SQLite), with each kind's median. Caches and settings as in the
// other SQL benchmarks (sql_bench_data.h).
//
//   sql_shapes_bench [--scale N] [--repeated-only] [--off=NAME,...] [benchmark flags]
//
// The full shop has 10,000 customers, 5,000 products, 100,000 orders and
// 500,000 order items; --scale N divides every count by N. Products of the
// last tenth are never sold, and customers of the last tenth never order.
// --off= with the plans these shapes brought (sql_bench_data.h names them)
// runs this engine without them, to compare both ways.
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
//   grptop...   a spread, sums and extremes per product in product order
//               with TOP (ascending, descending, with a WHERE)
//   joindesc... items counted per product description, per category (and
//               of the orders of one month) through the join to products
// and then the lists and reports of a shop, grouped by kind in the table
// below: joins of two to five tables filtered on several columns, GROUP BY
// with HAVING, DISTINCT over joins, aggregates by joined columns, ORDER BY
// on joined, computed and mixed-direction columns with and without TOP,
// IN and NOT IN sub-selects, LEFT JOINs with conditions in ON or WHERE and
// null tests, self-joins, UNION ALL, date ranges, text functions and LIKE,
// CASE, the primary key's prefix, suffix and second column, OR across
// indexed columns, the first or last rows by one column of a non-unique
// index (TOP), MIN and MAX under a WHERE another index answers, and NOT IN
// with a range on the outer key. Each is written in each engine's own form where they
// differ (TOP and LIMIT, dates as literals and as day numbers).
//
// Then small statements (p_: a few rows by a key range, a point, an IN of
// five keys, a small join, with LENGTH, CASE, COALESCE, || and IFNULL)
// and money (v_: SUM, AVG, MIN, MAX, counts and filters over the DECIMAL
// amount of payments (id, ordernum, customer, paid, amount), a payment per
// order made by the same statements in both engines).
//
// Then every statement form of the dialect over these tables, several of
// each, named by kind: x_ select lists with expressions and CASE, w_ WHERE
// (=, <>, ranges, LIKE, IN lists, OR, NOT), s_ IN and NOT IN sub-selects,
// j_ inner joins of two to four tables, l_ and r_ LEFT and RIGHT outer
// joins, g_ GROUP BY, HAVING and aggregates, d_ DISTINCT, o_ ORDER BY
// ascending and descending with and without TOP, u_ i_ e_ UNION,
// INTERSECT and EXCEPT, and m_ UPDATE, DELETE and INSERT ... SELECT on two
// tables of their own (order_log, item_log), refilled before each run
// outside its time; a change runs a fixed number of times and --check
// compares the count it changed and its table's rows after it.
//
// --check runs every query once in both engines and compares the rows
// (sql_bench_data.h): a test runs it at a small --scale, plans on and off.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sql_bench_data.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;
using vortaq::bench::TQuerySpec;
using vortaq::bench::TRow;

// Divisor for every table's row count, 1 for the full shop. The constructor of TShapeData reads
// it, so main has to set it before the data object is built. A later change would leave tables and
// intended counts apart. It is kept at 1 or more by main, which makes the divisions below well
// defined.
int gScale = 1;

// Builds the shop in both engines while it is constructed: tables first, then the rows from one
// seeded generator, then payments copied out of the filled orders, and last the aggregate SQLite
// lacks. The order is fixed by those dependencies. The private part holds the state and the two
// callbacks of that aggregate, which need nothing from the object and are therefore static.
class TShapeData : public vortaq::bench::TData {
 public:
  // When this returns, everything the query tables name is in place: the four shop tables filled,
  // the two log tables empty, payments loaded, and stddev known to SQLite's connection. The log
  // tables stay empty here because a change fills them itself through its Before text.
  TShapeData() : TData(false) {
    // Integer division drops the remainder, so --scale 3 gives 3,333 customers, 1,666 products,
    // 33,333 orders and 166,665 order items. Later counts such as buyers and sold are derived from
    // these locals and not from the full figures, which keeps references between the tables inside
    // the rows that exist.
    const int customers = 10000 / gScale;
    const int products = 5000 / gScale;
    // Order items have no count of their own: they are filled as five per order, so 100,000 orders
    // bring 500,000 items and --scale 20 leaves 5,000 orders with 25,000 items.
    const int orders = 100000 / gScale;
    // The changes' own tables below have the columns of these two.
    const std::vector<vortaq::bench::TField> kOrderColumns = {{"id", ftInteger, 0},
                                                {"customer_id", ftInteger, 0},
                                                {"order_date", ftDate, 0},
                                                {"status", ftInteger, 0},
                                                {"total", ftFloat, 0}};
    // order_items and item_log are both created from this list, because the changes copy rows with
    // INSERT ... SELECT * and such a copy pairs columns by position. A column added, removed or
    // moved here moves in both tables at once; the row.Int and row.Float numbers in the
    // order_items fill below must then follow.
    const std::vector<vortaq::bench::TField> kItemColumns = {{"order_id", ftInteger, 0},
                                               {"line", ftInteger, 0},
                                               {"product_id", ftInteger, 0},
                                               {"qty", ftInteger, 0},
                                               {"price", ftFloat, 0}};
    // Each column gives its name, type and length, the length being 0 where the type needs none.
    // The last argument lists keys by column numbers counted from 1: the first is the primary key,
    // the others are secondary indexes. Here id is the key and name is indexed. city and state
    // have no index, which the queries with "noidx" in their names and the joins on city rely on.
    Create("customers",
           {{"id", ftInteger, 0},
            {"name", ftString, 40},
            {"city", ftString, 30},
            {"state", ftString, 2}},
           {{1}, {2}});
    // Only id has a key. Conditions on category, price or description therefore have no index to
    // start from in either engine, and s_intext, w_eqfloat and the category filters of the joins
    // measure just that. An index added here would change what those entries time.
    Create("products",
           {{"id", ftInteger, 0},
            {"description", ftString, 40},
            {"price", ftFloat, 0},
            {"category", ftString, 20}},
           {{1}});
    // The number, customer and date each have an index of their own, status and total have none.
    // So orindex, customer_id = 42 OR order_date = a day, has an index for both sides, while
    // g_count on status and ordtotal on total have none to use.
    Create("orders", kOrderColumns,
           {{1}, {2}, {3}});
    // The primary key spans order_id and line, in that order. Conditions on order_id alone can use
    // its first part (pkprefix, pkrange) and order_id with line both parts (pk2range), but line
    // alone is not a leading column, which is the case pksuffix measures. product_id has the only
    // secondary index.
    Create("order_items", kItemColumns,
           {{1, 2}, {3}});

    // The changes' own tables, filled from orders and order_items before
    // each run of a change.
    Create("order_log", kOrderColumns,
           {{1}, {2}});
    // Carries the same key and index as order_items, so a change to item_log pays for index upkeep
    // as one on the real table would. order_log above differs from orders here: it has the
    // customer index but none on order_date.
    Create("item_log", kItemColumns,
           {{1, 2}, {3}});

    // A fixed seed, and a generator whose output the C++ standard defines, give the same shop on
    // each run at a given scale. The names, customers, products, orders and items all draw from
    // this one sequence, so an extra draw or another order of draws changes the rows that come
    // after it, and with them the row counts of the queries.
    std::mt19937 random(11);
    // Names from a pool a little smaller than the customers, so that some
    // are shared.
    std::vector<std::string> names;
    // The pool is drawn in full before any customer, so a row only picks an index into it. At full
    // scale 10,000 * 8 / 10 = 8,000 names serve 10,000 customers; at least 2,000 rows must then
    // repeat a name, and selfjoin and j_2names have pairs to find. Multiplying before dividing
    // keeps small counts from rounding to 0 too early: 5 customers still get 4 names.
    for (int i = 0; i < customers * 8 / 10; ++i) names.push_back(vortaq::bench::Name(random));
    // The pick below takes random() % 8, so the list and that 8 have to change together. The query
    // texts also name these codes: a state removed here would leave queries such as those on 'BA'
    // or 'PE' without rows.
    static const char* const kStates[] = {"SP", "RJ", "MG", "RS", "PR", "BA", "PE", "SC"};
    // Opens one SQLite transaction around the four fills. Outside a transaction SQLite commits
    // each insert by itself, which for some 600,000 rows would dominate the time to start the
    // program.
    Exec("BEGIN");
    // n counts from 0 and the column numbers passed to row from 1. Each row draws three times, in
    // the order name, city, state, and that order is part of what the seed fixes. The lambda takes
    // names and random by reference, so the generator moves on for the tables that follow.
    Fill("customers", customers, [&](int n, TRow& row) {
      // Ids run from 1 to the count without gaps, so a query can name a key and know that it
      // exists: id = 77 finds a row as long as at least 77 customers are made.
      row.Int(1, n + 1);
      // The same name may be drawn for several customers and some pool names for none. Because
      // name is the indexed column, an equality or self-join on it meets index entries with
      // duplicates.
      row.Text(2, names[random() % names.size()]);
      // City numbers 0 to 299 are written without leading zeros, and they compare as text. LIKE
      // 'city1%' therefore covers city1, city10 to city19 and city100 to city199, 111 names, and
      // the range from 'city95' to 'city97', both excluded, holds only city96. At full scale a
      // city has about 33 customers (10,000 / 300).
      row.Text(3, "city" + std::to_string(random() % 300));
      // Drawn apart from the city, so a city has customers in several states. Grouping or joining
      // on both columns meets up to 300 * 8 = 2,400 pairs, about four customers to a pair at full
      // scale.
      row.Text(4, kStates[random() % 8]);
    });
    // Descriptions are unique, as they carry the row number, while categories repeat. Grouping
    // joined items by description (joindesc) thus gives one group per product sold, and grouping
    // by category (joincatsum) at most 20.
    Fill("products", products, [&](int n, TRow& row) {
      row.Int(1, n + 1);
      // The number is one below the id, because the id is n + 1: product 78 is described as
      // 'product 77'. LIKE 'product 12%' takes 12, 120 to 129 and 1200 to 1299, which is 111
      // products at full scale.
      row.Text(2, "product " + std::to_string(n));
      // Prices are whole cents from 0.00 to 999.99, made by dividing an integer by 100. A bound
      // such as price > 990 keeps about one row in a hundred, and a round price such as 500 is
      // exact as a double, so the equality in w_eqfloat can match.
      row.Float(3, static_cast<double>(random() % 100000) / 100.0);
      // Twenty categories, cat0 to cat19, take about 250 products each at full scale. With --scale
      // 20 there are 250 products, 12.5 to a category on average, so the condition COUNT(*) > 12
      // in g_havcat splits the groups there and passes nearly any group in the full shop.
      row.Text(4, "cat" + std::to_string(random() % 20));
    });
    // Ids above this number never appear as customer_id. At full scale that leaves 9,001 to 10,000
    // without orders, which antijoin, e_except and notinboth must return. At --scale 20 the limit
    // is 450, so the outer joins over customers 440 to 460 (l_three, r_cust) meet both buyers and
    // customers whose order columns are null.
    const int buyers = customers * 9 / 10;
    // The customer is drawn for each order on its own, so the orders of one customer lie scattered
    // through the table in id order. At full scale a buyer has about 11 orders (100,000 / 9,000),
    // and HAVING COUNT(*) >= 20 in havcount keeps only the few far above that.
    Fill("orders", orders, [&](int n, TRow& row) {
      // The order number follows the row number, and the items further down compute their order_id
      // to match it. payments takes it as its id and ordernum as well, so all three tables agree
      // on the numbers 1 to orders.
      row.Int(1, n + 1);
      // The modulo gives 0 to buyers - 1 and the + 1 moves it onto existing ids. With 9,000 buyers
      // a draw of 9,000 becomes customer 1, and 17,999 becomes customer 9,000.
      row.Int(2, static_cast<std::int32_t>(random() % buyers) + 1);
      // A date column is written as its day number, here 738000 to 739499, which is 2021-07-29 to
      // 2025-09-05. SQLite has these days as plain integers, hence the numbers in its query texts.
      // At full scale a day gets about 67 orders (100,000 / 1,500). The date conditions of the
      // queries lie inside this span, so a change of it has to keep them covered.
      row.Int(3, 738000 + static_cast<std::int32_t>(random() % 1500));
      // Status runs from 0 to 4, each about a fifth of the orders. An update that sets status to 9
      // or 7 on order_log therefore writes a value no copied row had, and the check of the table's
      // rows can tell changed rows from the others.
      row.Int(4, static_cast<std::int32_t>(random() % 5));
      // Whole cents from 0.00 to 9999.99, kept as a double. A bound thus tells its share of the
      // rows directly: total > 9900 keeps about 1 % and total > 9990 about 0.1 %. The two decimals
      // also let the copy into payments' DECIMAL(12,2) keep the amount to the cent.
      row.Float(5, static_cast<double>(random() % 1000000) / 100.0);
    });
    // The items draw product ids only up to this number, so at full scale products 4,501 to 5,000
    // have no item. notin, antiprod and r_prodnull must return them. At --scale 20 the limit is
    // 225, which lies inside the range 220 to 240 that l_prodrange reads.
    const int sold = products * 9 / 10;
    Fill("order_items", orders * 5, [&](int n, TRow& row) {
      row.Int(1, n / 5 + 1);
      row.Int(2, n % 5 + 1);
      // At full scale each product sold has about 111 items (500,000 / 4,500), spread over the
      // whole table. Reading a product's items through the product_id index therefore jumps
      // between distant records, whereas the items of one order lie side by side.
      row.Int(3, static_cast<std::int32_t>(random() % sold) + 1);
      // Quantities run from 1 to 10, so qty = 10 keeps a tenth of the items. Joining qty to an
      // order's status, as j_2unindexed does, can match the statuses 1 to 4 but never 0.
      row.Int(4, static_cast<std::int32_t>(random() % 10) + 1);
      // The item's price is drawn anew and is not the product's price. A query on i.price and one
      // on p.price over the same join filter independently of each other.
      row.Float(5, static_cast<double>(random() % 100000) / 100.0);
    });
    // Closes the transaction of the four fills. The statements for payments that follow run
    // outside it, each one committing by itself in SQLite.
    Exec("COMMIT");
    // Money: a payment per order, its amount the order's total as a
    // DECIMAL, made by the same statements in both engines.
    vortaq::bench::CurrentData() = this;
    // The statements run in this order, as the index needs the table and the INSERT reads the
    // orders just filled. The SELECT gives its columns by position: the order's id goes to both id
    // and ordernum, then customer, day and total. In SQLite the type names DATE and DECIMAL(12,2)
    // both mean numeric affinity, so the day stays a number and the amount is an ordinary number,
    // not a decimal. That is why the AVG queries over it round SQLite's result.
    const char* const kPayments[] = {
        "CREATE TABLE payments (id INTEGER NOT NULL, ordernum INTEGER NOT NULL, customer "
        "INTEGER NOT NULL, paid DATE, amount DECIMAL(12,2) NOT NULL, PRIMARY KEY (id))",
        "CREATE INDEX payments_customer ON payments (customer)",
        "INSERT INTO payments SELECT id, id, customer_id, order_date, total FROM orders"};
    // RunEngineStatements is handed only the text and no data set, which is why CurrentData() is
    // pointed at this object just above, while the constructor is still running. Each statement
    // runs in both engines before the next one starts.
    for (const char* text : kPayments) {
      vortaq::bench::RunEngineStatements(text);
      // The same text again, for SQLite. It has to stay within what both dialects accept, since
      // nothing converts it on the way: no TOP and no quoted date.
      Exec(text);
    }
    // The sample standard deviation, as this engine's STDDEV computes it.
    sqlite3_create_function(Lite(), "stddev", 1, SQLITE_UTF8, nullptr, nullptr, &StdDevStep,
                            &StdDevFinal);
  }

 private:
  // The running state of one group for stddev. SQLite allots and frees the memory and hands it
  // over filled with zero bytes, without running a constructor. The struct must therefore stay
  // plain data for which all zeros means an empty group.
  struct TMoments {
    // The number of values, their sum and the sum of their squares are enough to compute the
    // deviation at the end, so no value has to be stored. Count is a double so that the divisions
    // in StdDevFinal are not integer ones.
    double Count, Sum, Squares;
  };
  // SQLite calls this once for each row of a group, with the single argument the function was
  // registered for. It only adds to the three moments; the values 2, 4 and 6 leave a count of 3, a
  // sum of 12 and squares of 4 + 16 + 36 = 56 for StdDevFinal.
  static void StdDevStep(sqlite3_context* Context, int /*Count*/, sqlite3_value** Values) {
    // The first call in a group allots the block, later calls in the same group return the same
    // one. Asking with the full size is what makes it exist, in contrast to the request for 0
    // bytes in StdDevFinal.
    auto* m = static_cast<TMoments*>(sqlite3_aggregate_context(Context, sizeof(TMoments)));
    // The pointer is null when SQLite is out of memory, and the row is then passed over. A NULL
    // value is skipped as in the standard aggregates, so it counts neither in Count nor in the
    // sums, and a group holding only NULLs ends with a count of 0.
    if (m == nullptr || sqlite3_value_type(Values[0]) == SQLITE_NULL) return;
    const double x = sqlite3_value_double(Values[0]);
    m->Count += 1;
    m->Sum += x;
    // The squares are summed as they are, not as distances from the mean, because the mean is
    // known only after the last row. StdDevFinal subtracts the mean's share.
    m->Squares += x * x;
  }
  // SQLite calls this once at the end of a group to fetch the result, also for an aggregate over
  // no rows at all. It turns the moments into the sample deviation, the one that divides by the
  // count less one.
  static void StdDevFinal(sqlite3_context* Context) {
    // A size of 0 asks for the block without creating it. If StdDevStep never ran for the group,
    // the answer is null, which the next line treats like a group with too few values.
    auto* m = static_cast<TMoments*>(sqlite3_aggregate_context(Context, 0));
    // One value has no spread, and the division by Count - 1 below would be a division by zero. No
    // value and one value both give NULL.
    if (m == nullptr || m->Count < 2) {
      sqlite3_result_null(Context);
      return;
    }
    // The sum of squared distances from the mean, found without a second pass. For 2, 4 and 6 it
    // is 56 - 12 * 12 / 3 = 8. With equal or nearly equal values the subtraction can come out a
    // hair below zero through rounding, and the square root of that would not be a number, so it
    // is raised to 0.
    const double v = std::max(0.0, m->Squares - m->Sum * m->Sum / m->Count);
    // Continuing the example, 8 / (3 - 1) = 4 and its root is 2, the deviation of 2, 4 and 6.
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
     "LIMIT 10",
     true},
    {"ascleft",
     "SELECT o.id, o.total, c.name FROM orders o LEFT OUTER JOIN customers c ON c.id = "
     "o.customer_id ORDER BY o.id TOP 10",
     "SELECT o.id, o.total, c.name FROM orders o LEFT OUTER JOIN customers c ON c.id = "
     "o.customer_id ORDER BY o.id LIMIT 10",
     true},
    {"descjoin",
     "SELECT o.id, o.total, c.name FROM orders o INNER JOIN customers c ON c.id = o.customer_id "
     "ORDER BY o.id DESC TOP 10",
     "SELECT o.id, o.total, c.name FROM orders o INNER JOIN customers c ON c.id = o.customer_id "
     "ORDER BY o.id DESC LIMIT 10",
     true},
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
    {"j2eqrange",
     "SELECT o.id, c.name, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE c.state = 'SP' AND o.status = 2 AND o.total >= 9000",
     "SELECT o.id, c.name, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE c.state = 'SP' AND o.status = 2 AND o.total >= 9000"},
    {"j2like",
     "SELECT o.id, c.name, o.status FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE c.name LIKE 'abc%' AND o.status <> 4",
     "SELECT o.id, c.name, o.status FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE c.name LIKE 'abc%' AND o.status <> 4"},
    {"j2inlist",
     "SELECT o.id, c.city, o.total FROM customers c INNER JOIN orders o ON o.customer_id = "
     "c.id WHERE c.state IN ('RJ', 'MG') AND o.status IN (0, 1) AND o.total < 500",
     "SELECT o.id, c.city, o.total FROM customers c INNER JOIN orders o ON o.customer_id = "
     "c.id WHERE c.state IN ('RJ', 'MG') AND o.status IN (0, 1) AND o.total < 500"},
    {"j2or",
     "SELECT o.id, c.city FROM customers c INNER JOIN orders o ON o.customer_id = c.id WHERE "
     "c.city = 'city7' OR c.city = 'city8'",
     "SELECT o.id, c.city FROM customers c INNER JOIN orders o ON o.customer_id = c.id WHERE "
     "c.city = 'city7' OR c.city = 'city8'"},
    {"j3where",
     "SELECT o.id, i.line, p.description FROM orders o INNER JOIN order_items i ON i.order_id "
     "= o.id INNER JOIN products p ON p.id = i.product_id WHERE p.category = 'cat3' AND i.qty "
     ">= 9 AND o.status = 1 AND o.total > 5000",
     "SELECT o.id, i.line, p.description FROM orders o INNER JOIN order_items i ON i.order_id "
     "= o.id INNER JOIN products p ON p.id = i.product_id WHERE p.category = 'cat3' AND i.qty "
     ">= 9 AND o.status = 1 AND o.total > 5000"},
    {"j3cust",
     "SELECT c.name, o.id, i.line, i.qty FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id INNER JOIN order_items i ON i.order_id = o.id WHERE c.id BETWEEN "
     "100 AND 120 AND i.qty > 5",
     "SELECT c.name, o.id, i.line, i.qty FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id INNER JOIN order_items i ON i.order_id = o.id WHERE c.id BETWEEN "
     "100 AND 120 AND i.qty > 5"},
    {"j5city",
     "SELECT c.id, o.id, i.line, p.description FROM customers r INNER JOIN customers c ON "
     "c.city = r.city INNER JOIN orders o ON o.customer_id = c.id INNER JOIN order_items i ON "
     "i.order_id = o.id INNER JOIN products p ON p.id = i.product_id WHERE r.id = 42 AND "
     "p.price > 900",
     "SELECT c.id, o.id, i.line, p.description FROM customers r INNER JOIN customers c ON "
     "c.city = r.city INNER JOIN orders o ON o.customer_id = c.id INNER JOIN order_items i ON "
     "i.order_id = o.id INNER JOIN products p ON p.id = i.product_id WHERE r.id = 42 AND "
     "p.price > 900"},
    {"j4prod",
     "SELECT c.name, o.order_date, i.qty FROM products p INNER JOIN order_items i ON "
     "i.product_id = p.id INNER JOIN orders o ON o.id = i.order_id INNER JOIN customers c ON "
     "c.id = o.customer_id WHERE p.id = 321",
     "SELECT c.name, o.order_date, i.qty FROM products p INNER JOIN order_items i ON "
     "i.product_id = p.id INNER JOIN orders o ON o.id = i.order_id INNER JOIN customers c ON "
     "c.id = o.customer_id WHERE p.id = 321"},
    {"havcount",
     "SELECT customer_id, COUNT(*) FROM orders GROUP BY customer_id HAVING COUNT(*) >= 20",
     "SELECT customer_id, COUNT(*) FROM orders GROUP BY customer_id HAVING COUNT(*) >= 20"},
    {"havsum",
     "SELECT c.state, c.city, SUM(o.total) FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id GROUP BY c.state, c.city HAVING SUM(o.total) > 300000",
     "SELECT c.state, c.city, SUM(o.total) FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id GROUP BY c.state, c.city HAVING SUM(o.total) > 300000"},
    {"havavg",
     "SELECT category, AVG(price), COUNT(*) FROM products GROUP BY category HAVING AVG(price) "
     "> 490",
     "SELECT category, AVG(price), COUNT(*) FROM products GROUP BY category HAVING AVG(price) "
     "> 490"},
    {"havjoin",
     "SELECT p.category, COUNT(*), SUM(i.qty) FROM order_items i INNER JOIN products p ON "
     "p.id = i.product_id WHERE i.qty >= 5 GROUP BY p.category HAVING COUNT(*) > 100",
     "SELECT p.category, COUNT(*), SUM(i.qty) FROM order_items i INNER JOIN products p ON "
     "p.id = i.product_id WHERE i.qty >= 5 GROUP BY p.category HAVING COUNT(*) > 100"},
    {"distcity",
     "SELECT DISTINCT c.city FROM customers c INNER JOIN orders o ON o.customer_id = c.id "
     "WHERE o.status = 4 AND o.total > 9900",
     "SELECT DISTINCT c.city FROM customers c INNER JOIN orders o ON o.customer_id = c.id "
     "WHERE o.status = 4 AND o.total > 9900"},
    {"distprod",
     "SELECT DISTINCT i.product_id FROM orders o INNER JOIN order_items i ON i.order_id = "
     "o.id WHERE o.customer_id BETWEEN 100 AND 150",
     "SELECT DISTINCT i.product_id FROM orders o INNER JOIN order_items i ON i.order_id = "
     "o.id WHERE o.customer_id BETWEEN 100 AND 150"},
    {"diststate",
     "SELECT DISTINCT state, city FROM customers",
     "SELECT DISTINCT state, city FROM customers"},
    {"distcat",
     "SELECT DISTINCT p.category, c.state FROM products p INNER JOIN order_items i ON "
     "i.product_id = p.id INNER JOIN orders o ON o.id = i.order_id INNER JOIN customers c ON "
     "c.id = o.customer_id WHERE o.id <= 2000",
     "SELECT DISTINCT p.category, c.state FROM products p INNER JOIN order_items i ON "
     "i.product_id = p.id INNER JOIN orders o ON o.id = i.order_id INNER JOIN customers c ON "
     "c.id = o.customer_id WHERE o.id <= 2000"},
    {"aggcat",
     "SELECT p.category, SUM(i.qty), AVG(i.price), MIN(i.price), MAX(i.price) FROM "
     "order_items i INNER JOIN products p ON p.id = i.product_id GROUP BY p.category",
     "SELECT p.category, SUM(i.qty), AVG(i.price), MIN(i.price), MAX(i.price) FROM "
     "order_items i INNER JOIN products p ON p.id = i.product_id GROUP BY p.category"},
    {"aggstate",
     "SELECT c.state, COUNT(*), SUM(o.total), AVG(o.total) FROM orders o INNER JOIN customers "
     "c ON c.id = o.customer_id GROUP BY c.state",
     "SELECT c.state, COUNT(*), SUM(o.total), AVG(o.total) FROM orders o INNER JOIN customers "
     "c ON c.id = o.customer_id GROUP BY c.state"},
    {"aggcust",
     "SELECT customer_id, MIN(order_date), MAX(order_date), COUNT(*) FROM orders WHERE status "
     "= 0 GROUP BY customer_id",
     "SELECT customer_id, MIN(order_date), MAX(order_date), COUNT(*) FROM orders WHERE status "
     "= 0 GROUP BY customer_id"},
    {"aggprod",
     "SELECT p.id, p.description, SUM(i.qty) AS sold FROM products p INNER JOIN order_items i "
     "ON i.product_id = p.id WHERE p.category = 'cat1' GROUP BY p.id, p.description ORDER BY "
     "sold DESC, p.id TOP 10",
     "SELECT p.id, p.description, SUM(i.qty) AS sold FROM products p INNER JOIN order_items i "
     "ON i.product_id = p.id WHERE p.category = 'cat1' GROUP BY p.id, p.description ORDER BY "
     "sold DESC, p.id LIMIT 10",
     true},
    {"aggtopcust",
     "SELECT customer_id, SUM(total) AS spent FROM orders GROUP BY customer_id ORDER BY spent "
     "DESC, customer_id TOP 10",
     "SELECT customer_id, SUM(total) AS spent FROM orders GROUP BY customer_id ORDER BY spent "
     "DESC, customer_id LIMIT 10",
     true},
    {"aggcity",
     "SELECT c.id, c.name, COUNT(o.id), SUM(o.total) FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id WHERE c.city = 'city9' GROUP BY c.id, c.name",
     "SELECT c.id, c.name, COUNT(o.id), SUM(o.total) FROM customers c INNER JOIN orders o ON "
     "o.customer_id = c.id WHERE c.city = 'city9' GROUP BY c.id, c.name"},
    {"aggrange",
     "SELECT product_id, COUNT(*), SUM(qty) FROM order_items WHERE product_id BETWEEN 100 AND "
     "200 GROUP BY product_id",
     "SELECT product_id, COUNT(*), SUM(qty) FROM order_items WHERE product_id BETWEEN 100 AND "
     "200 GROUP BY product_id"},
    {"agglast",
     "SELECT customer_id, MAX(id) FROM orders WHERE customer_id BETWEEN 1 AND 300 GROUP BY "
     "customer_id",
     "SELECT customer_id, MAX(id) FROM orders WHERE customer_id BETWEEN 1 AND 300 GROUP BY "
     "customer_id"},
    {"aggmonth",
     "SELECT SUM(i.qty * i.price) FROM orders o INNER JOIN order_items i ON i.order_id = o.id "
     "WHERE o.order_date BETWEEN '2024-01-01' AND '2024-01-31'",
     "SELECT SUM(i.qty * i.price) FROM orders o INNER JOIN order_items i ON i.order_id = o.id "
     "WHERE o.order_date BETWEEN 738886 AND 738916"},
    {"countjoin",
     "SELECT COUNT(*) FROM orders o INNER JOIN customers c ON c.id = o.customer_id WHERE "
     "c.state = 'SP' AND o.status <> 0",
     "SELECT COUNT(*) FROM orders o INNER JOIN customers c ON c.id = o.customer_id WHERE "
     "c.state = 'SP' AND o.status <> 0"},
    {"aggyear",
     "SELECT EXTRACT(YEAR FROM order_date) AS y, COUNT(*), SUM(total) FROM orders GROUP BY y",
     "SELECT CAST(strftime('%Y', order_date + 1721424.5) AS INTEGER) AS y, COUNT(*), "
     "SUM(total) FROM orders GROUP BY y"},
    {"ordjoin",
     "SELECT o.id, c.name, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.status = 1 ORDER BY c.name, o.id TOP 20",
     "SELECT o.id, c.name, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.status = 1 ORDER BY c.name, o.id LIMIT 20",
     true},
    {"ordexpr",
     "SELECT order_id, line, qty * price AS amount FROM order_items WHERE product_id < 100 "
     "ORDER BY amount DESC, order_id, line TOP 15",
     "SELECT order_id, line, qty * price AS amount FROM order_items WHERE product_id < 100 "
     "ORDER BY amount DESC, order_id, line LIMIT 15",
     true},
    {"ordmixed",
     "SELECT id, customer_id, order_date, total FROM orders WHERE customer_id <= 200 ORDER BY "
     "customer_id, order_date DESC, id",
     "SELECT id, customer_id, order_date, total FROM orders WHERE customer_id <= 200 ORDER BY "
     "customer_id, order_date DESC, id",
     true},
    {"ordtotal",
     "SELECT id, total FROM orders ORDER BY total DESC, id TOP 10",
     "SELECT id, total FROM orders ORDER BY total DESC, id LIMIT 10",
     true},
    {"orddate",
     "SELECT id, order_date FROM orders ORDER BY order_date DESC, id DESC TOP 10",
     "SELECT id, order_date FROM orders ORDER BY order_date DESC, id DESC LIMIT 10",
     true},
    {"ordcust",
     "SELECT o.id, o.order_date, o.total, c.name FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.customer_id = 77 ORDER BY o.order_date DESC, o.id TOP 5",
     "SELECT o.id, o.order_date, o.total, c.name FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.customer_id = 77 ORDER BY o.order_date DESC, o.id LIMIT 5",
     true},
    {"ordname",
     "SELECT id, name FROM customers ORDER BY name, id TOP 10",
     "SELECT id, name FROM customers ORDER BY name, id LIMIT 10",
     true},
    {"ordnamedesc",
     "SELECT id, name, city FROM customers WHERE state = 'MG' ORDER BY name DESC, id TOP 50",
     "SELECT id, name, city FROM customers WHERE state = 'MG' ORDER BY name DESC, id LIMIT 50",
     true},
    {"ordall",
     "SELECT id, name, city FROM customers ORDER BY city DESC, name, id",
     "SELECT id, name, city FROM customers ORDER BY city DESC, name, id",
     true},
    {"ordjoinall",
     "SELECT c.state, o.id, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.order_date >= '2024-12-01' ORDER BY c.state, o.total DESC, o.id",
     "SELECT c.state, o.id, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.order_date >= 739221 ORDER BY c.state, o.total DESC, o.id",
     true},
    {"ordlines",
     "SELECT i.line, p.description, i.qty, i.price, i.qty * i.price FROM order_items i INNER "
     "JOIN products p ON p.id = i.product_id WHERE i.order_id = 4242 ORDER BY i.line",
     "SELECT i.line, p.description, i.qty, i.price, i.qty * i.price FROM order_items i INNER "
     "JOIN products p ON p.id = i.product_id WHERE i.order_id = 4242 ORDER BY i.line",
     true},
    {"insubtext",
     "SELECT id, total FROM orders WHERE customer_id IN (SELECT id FROM customers WHERE state "
     "= 'BA' AND city = 'city5')",
     "SELECT id, total FROM orders WHERE customer_id IN (SELECT id FROM customers WHERE state "
     "= 'BA' AND city = 'city5')"},
    {"notindate",
     "SELECT id, name FROM customers WHERE id NOT IN (SELECT customer_id FROM orders WHERE "
     "order_date >= '2024-06-01')",
     "SELECT id, name FROM customers WHERE id NOT IN (SELECT customer_id FROM orders WHERE "
     "order_date >= 739038)"},
    {"insubrange",
     "SELECT id, description FROM products WHERE id IN (SELECT product_id FROM order_items "
     "WHERE qty = 10 AND price > 990)",
     "SELECT id, description FROM products WHERE id IN (SELECT product_id FROM order_items "
     "WHERE qty = 10 AND price > 990)"},
    {"notinstat",
     "SELECT id, name FROM customers WHERE state = 'PE' AND id NOT IN (SELECT customer_id "
     "FROM orders WHERE status = 4)",
     "SELECT id, name FROM customers WHERE state = 'PE' AND id NOT IN (SELECT customer_id "
     "FROM orders WHERE status = 4)"},
    {"inlist",
     "SELECT id, total FROM orders WHERE id IN (5, 500, 5000, 50000, 12345, 77777, 99999)",
     "SELECT id, total FROM orders WHERE id IN (5, 500, 5000, 50000, 12345, 77777, 99999)"},
    {"ingroup",
     "SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM "
     "orders WHERE total > 9950 GROUP BY customer_id)",
     "SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM "
     "orders WHERE total > 9950 GROUP BY customer_id)"},
    {"inorders",
     "SELECT order_id, line, qty FROM order_items WHERE order_id IN (SELECT id FROM orders "
     "WHERE customer_id = 42)",
     "SELECT order_id, line, qty FROM order_items WHERE order_id IN (SELECT id FROM orders "
     "WHERE customer_id = 42)"},
    {"injoin",
     "SELECT c.name, o.id FROM customers c INNER JOIN orders o ON o.customer_id = c.id WHERE "
     "o.id IN (SELECT order_id FROM order_items WHERE product_id = 123)",
     "SELECT c.name, o.id FROM customers c INNER JOIN orders o ON o.customer_id = c.id WHERE "
     "o.id IN (SELECT order_id FROM order_items WHERE product_id = 123)"},
    {"notinjoin",
     "SELECT p.id, p.category FROM products p WHERE p.category = 'cat2' AND p.id NOT IN "
     "(SELECT i.product_id FROM order_items i INNER JOIN orders o ON o.id = i.order_id WHERE "
     "o.status = 3)",
     "SELECT p.id, p.category FROM products p WHERE p.category = 'cat2' AND p.id NOT IN "
     "(SELECT i.product_id FROM order_items i INNER JOIN orders o ON o.id = i.order_id WHERE "
     "o.status = 3)"},
    {"insubagg",
     "SELECT customer_id, COUNT(*) FROM orders WHERE customer_id IN (SELECT id FROM customers "
     "WHERE city = 'city3') GROUP BY customer_id",
     "SELECT customer_id, COUNT(*) FROM orders WHERE customer_id IN (SELECT id FROM customers "
     "WHERE city = 'city3') GROUP BY customer_id"},
    {"lefton",
     "SELECT c.id, o.id FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id AND "
     "o.status = 4 AND o.total > 9900 WHERE c.id <= 2000",
     "SELECT c.id, o.id FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id AND "
     "o.status = 4 AND o.total > 9900 WHERE c.id <= 2000"},
    {"leftwhere",
     "SELECT c.id, o.id FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "WHERE o.status = 4 AND c.state = 'SC'",
     "SELECT c.id, o.id FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "WHERE o.status = 4 AND c.state = 'SC'"},
    {"left3",
     "SELECT o.id, c.name, i.line FROM orders o LEFT OUTER JOIN customers c ON c.id = "
     "o.customer_id LEFT OUTER JOIN order_items i ON i.order_id = o.id AND i.qty = 10 WHERE "
     "o.customer_id = 500",
     "SELECT o.id, c.name, i.line FROM orders o LEFT OUTER JOIN customers c ON c.id = "
     "o.customer_id LEFT OUTER JOIN order_items i ON i.order_id = o.id AND i.qty = 10 WHERE "
     "o.customer_id = 500"},
    {"antiprod",
     "SELECT p.id FROM products p LEFT OUTER JOIN order_items i ON i.product_id = p.id WHERE "
     "i.order_id IS NULL",
     "SELECT p.id FROM products p LEFT OUTER JOIN order_items i ON i.product_id = p.id WHERE "
     "i.order_id IS NULL"},
    {"leftsum",
     "SELECT c.state, COUNT(o.id), SUM(o.total) FROM customers c LEFT OUTER JOIN orders o ON "
     "o.customer_id = c.id AND o.status = 0 GROUP BY c.state",
     "SELECT c.state, COUNT(o.id), SUM(o.total) FROM customers c LEFT OUTER JOIN orders o ON "
     "o.customer_id = c.id AND o.status = 0 GROUP BY c.state"},
    {"leftnull",
     "SELECT c.id, c.name FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "AND o.order_date >= '2024-12-25' WHERE o.id IS NULL AND c.id <= 500",
     "SELECT c.id, c.name FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = c.id "
     "AND o.order_date >= 739245 WHERE o.id IS NULL AND c.id <= 500"},
    {"leftnotnull",
     "SELECT c.id, o.id, o.total FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = "
     "c.id AND o.total > 9990 WHERE o.id IS NOT NULL",
     "SELECT c.id, o.id, o.total FROM customers c LEFT OUTER JOIN orders o ON o.customer_id = "
     "c.id AND o.total > 9990 WHERE o.id IS NOT NULL"},
    {"selfcity",
     "SELECT a.id, b.id FROM customers a INNER JOIN customers b ON a.city = b.city AND "
     "a.state = b.state WHERE a.id < b.id AND a.id <= 100",
     "SELECT a.id, b.id FROM customers a INNER JOIN customers b ON a.city = b.city AND "
     "a.state = b.state WHERE a.id < b.id AND a.id <= 100"},
    {"selforders",
     "SELECT a.id, b.id FROM orders a INNER JOIN orders b ON b.customer_id = a.customer_id "
     "AND b.order_date = a.order_date WHERE a.id < b.id",
     "SELECT a.id, b.id FROM orders a INNER JOIN orders b ON b.customer_id = a.customer_id "
     "AND b.order_date = a.order_date WHERE a.id < b.id"},
    {"unionall",
     "SELECT id, total FROM orders WHERE status = 0 AND total > 9900 UNION ALL SELECT id, "
     "total FROM orders WHERE customer_id = 42",
     "SELECT id, total FROM orders WHERE status = 0 AND total > 9900 UNION ALL SELECT id, "
     "total FROM orders WHERE customer_id = 42"},
    {"unionmix",
     "SELECT name FROM customers WHERE state = 'RS' AND city = 'city1' UNION ALL SELECT "
     "description FROM products WHERE price > 995",
     "SELECT name FROM customers WHERE state = 'RS' AND city = 'city1' UNION ALL SELECT "
     "description FROM products WHERE price > 995"},
    {"datebetw",
     "SELECT id, customer_id, total FROM orders WHERE order_date BETWEEN '2024-03-01' AND "
     "'2024-03-31'",
     "SELECT id, customer_id, total FROM orders WHERE order_date BETWEEN 738946 AND 738976"},
    {"dategelt",
     "SELECT COUNT(*), SUM(total) FROM orders WHERE order_date >= '2023-06-01' AND order_date "
     "< '2023-07-01' AND status <> 4",
     "SELECT COUNT(*), SUM(total) FROM orders WHERE order_date >= 738672 AND order_date < "
     "738702 AND status <> 4"},
    {"datejoin",
     "SELECT c.name, o.id, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.order_date >= '2024-12-01' AND o.order_date <= '2024-12-31' AND "
     "c.state = 'SP'",
     "SELECT c.name, o.id, o.total FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.order_date >= 739221 AND o.order_date <= 739251 AND c.state = 'SP'"},
    {"dategroup",
     "SELECT order_date, COUNT(*), SUM(total) FROM orders WHERE order_date BETWEEN "
     "'2024-03-01' AND '2024-03-31' GROUP BY order_date",
     "SELECT order_date, COUNT(*), SUM(total) FROM orders WHERE order_date BETWEEN 738946 AND "
     "738976 GROUP BY order_date"},
    {"upper",
     "SELECT id, name FROM customers WHERE UPPER(name) LIKE 'ABC%'",
     "SELECT id, name FROM customers WHERE UPPER(name) LIKE 'ABC%'"},
    {"substr",
     "SELECT id, city FROM customers WHERE SUBSTRING(city FROM 1 FOR 6) = 'city12'",
     "SELECT id, city FROM customers WHERE substr(city, 1, 6) = 'city12'"},
    {"trim",
     "SELECT id, name FROM customers WHERE TRIM(BOTH ' ' FROM city) = 'city42'",
     "SELECT id, name FROM customers WHERE trim(city) = 'city42'"},
    {"likemid",
     "SELECT id, name FROM customers WHERE name LIKE '%xyz%'",
     "SELECT id, name FROM customers WHERE name LIKE '%xyz%'"},
    {"likejoin",
     "SELECT o.id, c.name FROM orders o INNER JOIN customers c ON c.id = o.customer_id WHERE "
     "c.name LIKE 'ab%' AND o.total > 5000",
     "SELECT o.id, c.name FROM orders o INNER JOIN customers c ON c.id = o.customer_id WHERE "
     "c.name LIKE 'ab%' AND o.total > 5000"},
    {"caseselect",
     "SELECT id, CASE WHEN total >= 5000 THEN 'big' ELSE 'small' END AS size FROM orders "
     "WHERE customer_id <= 100",
     "SELECT id, CASE WHEN total >= 5000 THEN 'big' ELSE 'small' END AS size FROM orders "
     "WHERE customer_id <= 100"},
    {"casegroup",
     "SELECT CASE WHEN total < 1000 THEN 1 WHEN total < 5000 THEN 2 ELSE 3 END AS band, "
     "COUNT(*), SUM(total) FROM orders GROUP BY band",
     "SELECT CASE WHEN total < 1000 THEN 1 WHEN total < 5000 THEN 2 ELSE 3 END AS band, "
     "COUNT(*), SUM(total) FROM orders GROUP BY band"},
    {"casesum",
     "SELECT c.state, SUM(CASE WHEN o.status = 4 THEN 1 ELSE 0 END), COUNT(*) FROM orders o "
     "INNER JOIN customers c ON c.id = o.customer_id GROUP BY c.state",
     "SELECT c.state, SUM(CASE WHEN o.status = 4 THEN 1 ELSE 0 END), COUNT(*) FROM orders o "
     "INNER JOIN customers c ON c.id = o.customer_id GROUP BY c.state"},
    {"pkprefix",
     "SELECT order_id, line, product_id FROM order_items WHERE order_id = 31415",
     "SELECT order_id, line, product_id FROM order_items WHERE order_id = 31415"},
    {"pkrange",
     "SELECT order_id, line, qty FROM order_items WHERE order_id BETWEEN 1000 AND 1100",
     "SELECT order_id, line, qty FROM order_items WHERE order_id BETWEEN 1000 AND 1100"},
    {"pksuffix",
     "SELECT order_id, product_id FROM order_items WHERE line = 5 AND qty = 10 AND price > 990",
     "SELECT order_id, product_id FROM order_items WHERE line = 5 AND qty = 10 AND price > 990"},
    {"pk2range",
     "SELECT order_id, line, qty FROM order_items WHERE order_id = 31415 AND line >= 3",
     "SELECT order_id, line, qty FROM order_items WHERE order_id = 31415 AND line >= 3"},
    {"pk2between",
     "SELECT order_id, line FROM order_items WHERE order_id BETWEEN 1000 AND 1200 AND line "
     "BETWEEN 2 AND 3",
     "SELECT order_id, line FROM order_items WHERE order_id BETWEEN 1000 AND 1200 AND line "
     "BETWEEN 2 AND 3"},
    {"pkorder",
     "SELECT o.id, o.order_date, c.name FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.id = 4242",
     "SELECT o.id, o.order_date, c.name FROM orders o INNER JOIN customers c ON c.id = "
     "o.customer_id WHERE o.id = 4242"},
    {"orindex",
     "SELECT id, total FROM orders WHERE customer_id = 42 OR order_date = '2024-02-29'",
     "SELECT id, total FROM orders WHERE customer_id = 42 OR order_date = 738945"},
    {"orname",
     "SELECT id, name FROM customers WHERE name LIKE 'abc%' OR id = 77",
     "SELECT id, name FROM customers WHERE name LIKE 'abc%' OR id = 77"},
    {"oritems",
     "SELECT order_id, line FROM order_items WHERE product_id = 10 OR order_id = 500",
     "SELECT order_id, line FROM order_items WHERE product_id = 10 OR order_id = 500"},
    {"notbetween",
     "SELECT id, total FROM orders WHERE customer_id = 42 AND total NOT BETWEEN 1000 AND 9000",
     "SELECT id, total FROM orders WHERE customer_id = 42 AND total NOT BETWEEN 1000 AND 9000"},
    {"intextlist",
     "SELECT id, name FROM customers WHERE city IN ('city1', 'city2', 'city3') AND state <> "
     "'SP'",
     "SELECT id, name FROM customers WHERE city IN ('city1', 'city2', 'city3') AND state <> "
     "'SP'"},
    {"grptop",
     "SELECT product_id, STDDEV(qty) FROM order_items GROUP BY product_id ORDER BY product_id "
     "TOP 30",
     "SELECT product_id, stddev(qty) FROM order_items GROUP BY product_id ORDER BY product_id "
     "LIMIT 30",
     true},
    {"grptopsum",
     "SELECT product_id, COUNT(*), SUM(qty), AVG(price) FROM order_items GROUP BY product_id "
     "ORDER BY product_id TOP 30",
     "SELECT product_id, COUNT(*), SUM(qty), AVG(price) FROM order_items GROUP BY product_id "
     "ORDER BY product_id LIMIT 30",
     true},
    {"grptop300",
     "SELECT product_id, MIN(price), MAX(price) FROM order_items GROUP BY product_id ORDER BY "
     "product_id TOP 300",
     "SELECT product_id, MIN(price), MAX(price) FROM order_items GROUP BY product_id ORDER BY "
     "product_id LIMIT 300",
     true},
    {"grptopdesc",
     "SELECT product_id, STDDEV(qty) FROM order_items GROUP BY product_id ORDER BY product_id "
     "DESC TOP 30",
     "SELECT product_id, stddev(qty) FROM order_items GROUP BY product_id ORDER BY product_id "
     "DESC LIMIT 30",
     true},
    {"grptopwhere",
     "SELECT product_id, SUM(qty * price) FROM order_items WHERE qty >= 5 GROUP BY product_id "
     "ORDER BY product_id TOP 30",
     "SELECT product_id, SUM(qty * price) FROM order_items WHERE qty >= 5 GROUP BY product_id "
     "ORDER BY product_id LIMIT 30",
     true},
    {"joindesc",
     "SELECT p.description, COUNT(*) FROM order_items i INNER JOIN products p ON p.id = "
     "i.product_id GROUP BY p.description",
     "SELECT p.description, COUNT(*) FROM order_items i INNER JOIN products p ON p.id = "
     "i.product_id GROUP BY p.description"},
    {"joindescdate",
     "SELECT p.description, COUNT(*) FROM orders o INNER JOIN order_items i ON i.order_id = "
     "o.id INNER JOIN products p ON p.id = i.product_id WHERE o.order_date BETWEEN '2024-03-01' "
     "AND '2024-03-31' GROUP BY p.description",
     "SELECT p.description, COUNT(*) FROM orders o INNER JOIN order_items i ON i.order_id = "
     "o.id INNER JOIN products p ON p.id = i.product_id WHERE o.order_date BETWEEN 738946 AND "
     "738976 GROUP BY p.description"},
    {"joincatdate",
     "SELECT p.category, COUNT(*) FROM orders o INNER JOIN order_items i ON i.order_id = o.id "
     "INNER JOIN products p ON p.id = i.product_id WHERE o.order_date BETWEEN '2024-03-01' AND "
     "'2024-03-31' GROUP BY p.category",
     "SELECT p.category, COUNT(*) FROM orders o INNER JOIN order_items i ON i.order_id = o.id "
     "INNER JOIN products p ON p.id = i.product_id WHERE o.order_date BETWEEN 738946 AND 738976 "
     "GROUP BY p.category"},
    {"joincatsum",
     "SELECT p.category, COUNT(*), SUM(i.qty) FROM order_items i INNER JOIN products p ON "
     "p.id = i.product_id GROUP BY p.category",
     "SELECT p.category, COUNT(*), SUM(i.qty) FROM order_items i INNER JOIN products p ON "
     "p.id = i.product_id GROUP BY p.category"},
    {"custlist",
     "SELECT id, name, city FROM customers WHERE state = 'MG' ORDER BY name, id TOP 50",
     "SELECT id, name, city FROM customers WHERE state = 'MG' ORDER BY name, id LIMIT 50",
     true},
    {"datedesc",
     "SELECT order_date FROM orders ORDER BY order_date DESC TOP 12",
     "SELECT order_date FROM orders ORDER BY order_date DESC LIMIT 12", true},
    {"dateasc",
     "SELECT order_date FROM orders ORDER BY order_date TOP 12",
     "SELECT order_date FROM orders ORDER BY order_date LIMIT 12", true},
    {"datedesc1",
     "SELECT order_date FROM orders ORDER BY order_date DESC TOP 1",
     "SELECT order_date FROM orders ORDER BY order_date DESC LIMIT 1", true},
    {"datedesc500",
     "SELECT order_date FROM orders ORDER BY order_date DESC TOP 500",
     "SELECT order_date FROM orders ORDER BY order_date DESC LIMIT 500", true},
    {"datedescwhere",
     "SELECT order_date, status FROM orders WHERE status = 2 ORDER BY order_date DESC TOP 12",
     "SELECT order_date, status FROM orders WHERE status = 2 ORDER BY order_date DESC LIMIT 12",
     true},
    {"custdesc",
     "SELECT customer_id FROM orders ORDER BY customer_id DESC TOP 10",
     "SELECT customer_id FROM orders ORDER BY customer_id DESC LIMIT 10", true},
    {"custdescid",
     "SELECT customer_id, id FROM orders ORDER BY customer_id DESC, id TOP 10",
     "SELECT customer_id, id FROM orders ORDER BY customer_id DESC, id LIMIT 10", true},
    {"minmaxwhere",
     "SELECT MIN(product_id), MAX(product_id) FROM order_items WHERE order_id BETWEEN 10 AND 12",
     "SELECT MIN(product_id), MAX(product_id) FROM order_items WHERE order_id BETWEEN 10 AND 12"},
    {"minwhere",
     "SELECT MIN(product_id) FROM order_items WHERE order_id BETWEEN 10 AND 12",
     "SELECT MIN(product_id) FROM order_items WHERE order_id BETWEEN 10 AND 12"},
    {"maxwhere",
     "SELECT MAX(product_id) FROM order_items WHERE order_id = 31415",
     "SELECT MAX(product_id) FROM order_items WHERE order_id = 31415"},
    {"countwhere",
     "SELECT COUNT(*) FROM order_items WHERE order_id BETWEEN 10 AND 12",
     "SELECT COUNT(*) FROM order_items WHERE order_id BETWEEN 10 AND 12"},
    {"notinlow",
     "SELECT id FROM products WHERE id NOT IN (SELECT product_id FROM order_items) AND id < 1000",
     "SELECT id FROM products WHERE id NOT IN (SELECT product_id FROM order_items) AND id < 1000"},
    {"notinboth",
     "SELECT id FROM customers WHERE id NOT IN (SELECT customer_id FROM orders WHERE "
     "customer_id > 8000) AND id > 8500",
     "SELECT id FROM customers WHERE id NOT IN (SELECT customer_id FROM orders WHERE "
     "customer_id > 8000) AND id > 8500"},
};

// The statement forms of the dialect over these tables, several of each,
// written once in this engine's form: SQLite's text takes LIMIT for TOP
// and a day number for each date literal ('YYYY-MM-DD').
struct TShape {
  // The name the spec is listed under; its letter before the underscore gives the kind of
  // statement. AllQueries passes the pointer on as it is, so it has to be a string that lives as
  // long as the program, as the literals in kForms do.
  const char* Name;
  // The statement as this engine reads it. AllQueries hands it to this engine unchanged and sends
  // a converted copy to SQLite, so one text serves both and they cannot drift apart.
  const char* Sql;
  // Set for the entries of kForms that have an ORDER BY. Each of those sorts on columns that leave
  // no ties, often with the id last, so only one order of the rows is right in either engine. An
  // entry whose sort columns can tie must not set it, because the two engines may then put equal
  // rows in different orders.
  bool Ordered = false;
  // Statements that bring a change's table back to its starting rows, null for entries that only
  // read. It may hold several statements separated by semicolons. LiteText is not applied to it,
  // so its text must be valid in both engines as written.
  const char* Before = nullptr;
  // A query that reads the changed table afterwards, for comparing its contents, null where
  // nothing is changed. Like Before it goes to both engines without conversion.
  const char* After = nullptr;
};

// The changes start from the same rows at every run: the first tenth of
// the orders and their first 2,000's items.
constexpr const char* kFreshOrderLog =
    "DELETE FROM order_log; INSERT INTO order_log SELECT * FROM orders WHERE id <= 10000";
// The DELETE comes first because the previous change left its own version of the rows, and
// inserting the same keys over them would break the primary key. At full scale this loads the
// 10,000 items of orders 1 to 2,000. In a shop with fewer orders it takes every item there is.
constexpr const char* kFreshItemLog =
    "DELETE FROM item_log; INSERT INTO item_log SELECT * FROM order_items WHERE order_id <= 2000";
// The INSERT entries start from an empty table instead of a fresh one. They copy rows of orders
// with their ids, and the fresh rows already hold ids 1 to 10,000, so the keys would collide.
constexpr const char* kEmptyOrderLog = "DELETE FROM order_log";
// The same for the insert into item_log: m_insseljoin copies items of orders up to 3,000, and the
// fresh rows would already hold those of orders up to 2,000.
constexpr const char* kEmptyItemLog = "DELETE FROM item_log";
// No ORDER BY here, and the entries using it leave Ordered false: an engine may return the rows of
// a changed table in whatever order it likes.
constexpr const char* kOrderLogRows = "SELECT * FROM order_log";
constexpr const char* kItemLogRows = "SELECT * FROM item_log";

// An entry belongs here only if its two dialects differ in nothing but TOP and quoted dates, since
// LiteText changes nothing else. Statements that differ in more, such as SUBSTRING ... FROM ...
// FOR or a rounded AVG, are in the tables that hold both texts. The customer keys named here stay
// below 500, so they still exist at --scale 20, where the shop has 500 customers and 5,000 orders.
// AllQueries sizes its store of converted texts by the length of this array.
const TShape kForms[] = {
    // Select lists: expressions, CASE, functions.
    {"x_arith", "SELECT id, total * 1.1, total - 100, status + 1 FROM orders WHERE customer_id "
                "BETWEEN 40 AND 60"},
    {"x_casesimple", "SELECT id, CASE status WHEN 0 THEN 'aberta' WHEN 1 THEN 'em curso' ELSE "
                     "'outra' END FROM orders WHERE customer_id BETWEEN 10 AND 40"},
    {"x_caseamount", "SELECT order_id, line, CASE WHEN qty > 5 THEN qty * price ELSE price END "
                     "AS v FROM order_items WHERE order_id BETWEEN 500 AND 900"},
    {"x_upperlower", "SELECT id, UPPER(name), LOWER(city) FROM customers WHERE state = 'RS'"},
    {"x_length", "SELECT id, LENGTH(description), ABS(price - 500) FROM products WHERE price < 200"},
    {"x_coalesce", "SELECT c.id, COALESCE(o.total, 0) FROM customers c LEFT OUTER JOIN orders o "
                   "ON o.customer_id = c.id AND o.status = 4 AND o.total > 9000 WHERE c.id <= 300"},
    {"x_wherearith", "SELECT order_id, line FROM order_items WHERE qty * price > 9950"},
    {"x_casewhere", "SELECT id, total FROM orders WHERE CASE WHEN status = 1 THEN total ELSE 0 "
                    "END > 9950"},
    // WHERE: equality, inequality and ranges, on indexed columns and not.
    {"w_eqidx", "SELECT id, total, status FROM orders WHERE customer_id = 377"},
    {"w_eqnoidx", "SELECT id, name FROM customers WHERE city = 'city77'"},
    {"w_eqnoidxint", "SELECT id, customer_id FROM orders WHERE status = 3 AND total < 100"},
    {"w_eqfloat", "SELECT id, description FROM products WHERE price = 500"},
    {"w_neidx", "SELECT id, total FROM orders WHERE customer_id <> 99 AND total > 9990"},
    {"w_nenoidx", "SELECT id, price FROM products WHERE category <> 'cat1' AND price < 100"},
    {"w_rangeidx", "SELECT id, customer_id, total FROM orders WHERE id > 2000 AND id <= 3000"},
    {"w_rangenoidx", "SELECT id, total FROM orders WHERE total BETWEEN 5000 AND 5020"},
    {"w_rangefloat", "SELECT id, description FROM products WHERE price >= 100 AND price < 140"},
    {"w_rangedate", "SELECT id, total FROM orders WHERE order_date BETWEEN '2023-02-01' AND "
                    "'2023-02-07'"},
    {"w_dateeq", "SELECT id, customer_id FROM orders WHERE order_date = '2023-05-05'"},
    {"w_dategt", "SELECT COUNT(*) FROM orders WHERE order_date > '2024-08-15'"},
    {"w_textrangeidx", "SELECT id, name FROM customers WHERE name >= 'bb' AND name < 'bc'"},
    {"w_textrangenoidx", "SELECT id, city FROM customers WHERE city > 'city95' AND city < "
                         "'city97'"},
    {"w_texteqidx", "SELECT id, city FROM customers WHERE name = 'abcdefghijkl'"},
    {"w_textlt", "SELECT id FROM customers WHERE name < 'aab'"},
    // WHERE: LIKE.
    {"w_likeidx", "SELECT id, name FROM customers WHERE name LIKE 'fa%'"},
    {"w_likenoidx", "SELECT id, description FROM products WHERE description LIKE 'product 12%'"},
    {"w_likeinfix", "SELECT id, description FROM products WHERE description LIKE '%77%'"},
    {"w_likesuffix", "SELECT id, name FROM customers WHERE name LIKE '%qz'"},
    {"w_likeunder", "SELECT id, city FROM customers WHERE city LIKE 'city_5'"},
    {"w_notlike", "SELECT id, name FROM customers WHERE state = 'PR' AND name NOT LIKE 'a%'"},
    {"w_likecity", "SELECT id, name FROM customers WHERE city LIKE 'city1%' AND state = 'SC'"},
    // WHERE: IN lists, OR, NOT.
    {"w_inlistidx", "SELECT id, name FROM customers WHERE id IN (3, 30, 300, 333, 400, 499)"},
    {"w_inlistfk", "SELECT id, total FROM orders WHERE customer_id IN (7, 70, 170, 270)"},
    {"w_inlistnoidx", "SELECT id, total FROM orders WHERE status IN (1, 3) AND customer_id = 55"},
    {"w_inlisttext", "SELECT id, price FROM products WHERE category IN ('cat1', 'cat5', 'cat9') "
                     "AND price > 900"},
    {"w_notinlist", "SELECT id, state FROM customers WHERE state NOT IN ('SP', 'RJ', 'MG') AND id "
                    "<= 300"},
    {"w_or3", "SELECT id FROM orders WHERE customer_id = 1 OR customer_id = 2 OR customer_id = 3"},
    {"w_ornoidx", "SELECT id, name FROM customers WHERE city = 'city1' OR state = 'BA'"},
    {"w_andor", "SELECT id, total FROM orders WHERE (status = 1 OR status = 2) AND total > 9900"},
    {"w_not", "SELECT id FROM products WHERE NOT (price > 10)"},
    {"w_oridxrange", "SELECT id FROM orders WHERE id < 50 OR id > 4990"},
    // Sub-selects: IN and NOT IN, with and without indexes.
    {"s_inidx", "SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM orders WHERE "
                "total > 9990)"},
    {"s_innoidx", "SELECT id, total FROM orders WHERE customer_id <= 100 AND status IN (SELECT "
                  "qty FROM order_items WHERE order_id = 10)"},
    {"s_intext", "SELECT id, description FROM products WHERE category IN (SELECT category FROM "
                 "products WHERE price > 998)"},
    {"s_inprodcat", "SELECT order_id, line FROM order_items WHERE product_id IN (SELECT id FROM "
                    "products WHERE category = 'cat4' AND price < 100)"},
    {"s_indistinct", "SELECT id, price FROM products WHERE id IN (SELECT DISTINCT product_id FROM "
                     "order_items WHERE order_id <= 100)"},
    {"s_injoinsub", "SELECT id, name FROM customers WHERE id IN (SELECT o.customer_id FROM "
                    "orders o INNER JOIN order_items i ON i.order_id = o.id WHERE i.product_id = "
                    "42)"},
    {"s_injoined", "SELECT o.id, c.name FROM orders o INNER JOIN customers c ON c.id = "
                   "o.customer_id WHERE c.id IN (SELECT customer_id FROM orders WHERE total > "
                   "9995)"},
    {"s_inorder", "SELECT id, name FROM customers WHERE id IN (SELECT customer_id FROM orders "
                  "WHERE order_date = '2023-05-05') ORDER BY name DESC, id TOP 10",
     true},
    {"s_notinsmall", "SELECT id FROM customers WHERE id <= 200 AND id NOT IN (SELECT customer_id "
                     "FROM orders WHERE status = 0)"},
    {"s_notinqty", "SELECT id, price FROM products WHERE id NOT IN (SELECT product_id FROM "
                   "order_items WHERE qty = 10 AND order_id <= 2000)"},
    {"s_notintext", "SELECT id, name FROM customers WHERE city NOT IN (SELECT city FROM customers "
                    "WHERE state = 'SP')"},
    {"s_notincat", "SELECT id, description FROM products WHERE category NOT IN ('cat1', 'cat2') "
                   "AND id NOT IN (SELECT product_id FROM order_items WHERE order_id <= 500)"},
    {"s_intwo", "SELECT id, total FROM orders WHERE customer_id IN (SELECT id FROM customers WHERE "
                "state = 'SC' AND city = 'city9') OR id IN (SELECT order_id FROM order_items WHERE product_id = 5)"},
    // Joins of two to four tables.
    {"j_2pk", "SELECT o.id, o.total, c.city FROM orders o INNER JOIN customers c ON c.id = "
              "o.customer_id WHERE o.id BETWEEN 1000 AND 1200"},
    {"j_2filter", "SELECT i.order_id, i.line, p.category FROM order_items i INNER JOIN products p "
                  "ON p.id = i.product_id WHERE p.price > 995"},
    {"j_2comma", "SELECT o.id, c.name FROM orders o, customers c WHERE c.id = o.customer_id AND "
                 "c.city = 'city12'"},
    {"j_2commatext", "SELECT a.id, b.id FROM customers a, customers b WHERE a.city = b.city AND "
                     "a.id = 5"},
    {"j_2cust", "SELECT c.name, o.id, o.total FROM customers c INNER JOIN orders o ON "
                "o.customer_id = c.id WHERE c.id = 321"},
    {"j_2unindexed", "SELECT o.id, i.order_id, i.line FROM orders o INNER JOIN order_items i ON "
                     "i.qty = o.status WHERE o.id <= 5 AND i.order_id <= 20"},
    {"j_2names", "SELECT c.id, d.id FROM customers c INNER JOIN customers d ON d.name = c.name "
                 "WHERE c.state = 'PE' AND d.state = 'RS'"},
    {"j_2rangeboth", "SELECT o.id, i.line, i.qty FROM orders o INNER JOIN order_items i ON "
                     "i.order_id = o.id WHERE o.total > 9900 AND i.qty >= 8"},
    {"j_3date", "SELECT c.name, o.id, i.line FROM orders o INNER JOIN customers c ON c.id = "
                "o.customer_id INNER JOIN order_items i ON i.order_id = o.id WHERE o.order_date = "
                "'2023-05-05'"},
    {"j_3cust", "SELECT o.id, p.description, i.qty FROM order_items i INNER JOIN products p ON "
                "p.id = i.product_id INNER JOIN orders o ON o.id = i.order_id WHERE o.customer_id "
                "= 123"},
    {"j_3state", "SELECT c.id, o.id, i.qty FROM customers c INNER JOIN orders o ON o.customer_id "
                 "= c.id INNER JOIN order_items i ON i.order_id = o.id WHERE c.state = 'PE' AND o.total > 9000"},
    {"j_3comma", "SELECT o.id, i.line, p.price FROM orders o, order_items i, products p WHERE "
                 "i.order_id = o.id AND p.id = i.product_id AND o.id BETWEEN 300 AND 320"},
    {"j_4cust", "SELECT c.state, p.category, i.qty FROM customers c INNER JOIN orders o ON "
                "o.customer_id = c.id INNER JOIN order_items i ON i.order_id = o.id INNER JOIN "
                "products p ON p.id = i.product_id WHERE c.id BETWEEN 50 AND 60"},
    {"j_4date", "SELECT c.name, p.description, i.qty FROM orders o INNER JOIN customers c ON c.id "
                "= o.customer_id INNER JOIN order_items i ON i.order_id = o.id INNER JOIN products "
                "p ON p.id = i.product_id WHERE o.order_date BETWEEN '2024-05-01' AND "
                "'2024-05-03'"},
    {"j_4text", "SELECT o.id, i.line FROM customers c INNER JOIN orders o ON o.customer_id = c.id "
                "INNER JOIN order_items i ON i.order_id = o.id INNER JOIN products p ON p.id = "
                "i.product_id WHERE c.city = 'city33' AND p.category = 'cat2'"},
    {"j_toplast", "SELECT o.id, c.name FROM orders o INNER JOIN customers c ON c.id = "
                  "o.customer_id WHERE c.state = 'RJ' ORDER BY o.id DESC TOP 20",
     true},
    // Outer joins, LEFT and RIGHT.
    {"l_city", "SELECT c.id, c.name, o.id FROM customers c LEFT OUTER JOIN orders o ON "
               "o.customer_id = c.id WHERE c.city = 'city44'"},
    {"l_prodrange", "SELECT p.id, i.order_id, i.line FROM products p LEFT OUTER JOIN order_items "
                    "i ON i.product_id = p.id WHERE p.id BETWEEN 220 AND 240"},
    {"l_three", "SELECT c.id, o.id, i.line FROM customers c LEFT OUTER JOIN orders o ON "
                "o.customer_id = c.id LEFT OUTER JOIN order_items i ON i.order_id = o.id AND "
                "i.line = 1 WHERE c.id BETWEEN 440 AND 460"},
    {"l_catcount", "SELECT p.category, COUNT(i.order_id) FROM products p LEFT OUTER JOIN "
                   "order_items i ON i.product_id = p.id AND i.qty = 10 GROUP BY p.category"},
    {"l_ordered", "SELECT c.id, c.name, o.id FROM customers c LEFT OUTER JOIN orders o ON "
                  "o.customer_id = c.id WHERE c.state = 'SC' ORDER BY c.name DESC, c.id, o.id "
                  "TOP 25",
     true},
    {"l_sumnull", "SELECT c.id, SUM(o.total) FROM customers c LEFT OUTER JOIN orders o ON "
                  "o.customer_id = c.id WHERE c.city = 'city8' GROUP BY c.id"},
    {"l_itemsnull", "SELECT o.id, i.line FROM orders o LEFT OUTER JOIN order_items i ON "
                    "i.order_id = o.id AND i.qty > 9 AND i.price > 900 WHERE o.customer_id = 77"},
    {"r_cust", "SELECT c.id, o.id FROM orders o RIGHT OUTER JOIN customers c ON c.id = "
               "o.customer_id WHERE c.id BETWEEN 440 AND 460"},
    {"r_prodnull", "SELECT p.id FROM order_items i RIGHT OUTER JOIN products p ON p.id = "
                   "i.product_id WHERE i.order_id IS NULL"},
    {"r_city", "SELECT c.id, o.id, o.total FROM orders o RIGHT OUTER JOIN customers c ON c.id = "
               "o.customer_id AND o.status = 2 WHERE c.city = 'city21'"},
    // GROUP BY and HAVING.
    {"g_byidx", "SELECT customer_id, COUNT(*), SUM(total) FROM orders WHERE customer_id <= 100 "
                "GROUP BY customer_id"},
    {"g_bynoidx", "SELECT status, COUNT(*), AVG(total) FROM orders GROUP BY status"},
    {"g_bytext", "SELECT state, COUNT(*) FROM customers GROUP BY state"},
    {"g_bycity", "SELECT city, COUNT(*) FROM customers WHERE state = 'SP' GROUP BY city HAVING "
                 "COUNT(*) >= 3"},
    {"g_two", "SELECT status, customer_id, COUNT(*) FROM orders WHERE customer_id <= 50 GROUP BY "
              "status, customer_id"},
    {"g_havmax", "SELECT product_id, MAX(qty), MIN(price), MAX(price) FROM order_items GROUP BY "
                 "product_id HAVING MAX(price) > 999"},
    {"g_havcat", "SELECT category, COUNT(*), MAX(price) FROM products GROUP BY category HAVING "
                 "COUNT(*) > 12 AND MAX(price) > 990"},
    {"g_havjoin", "SELECT o.customer_id, SUM(i.qty) FROM orders o INNER JOIN order_items i ON "
                  "i.order_id = o.id WHERE o.customer_id <= 200 GROUP BY o.customer_id HAVING "
                  "SUM(i.qty) > 150"},
    {"g_havavg", "SELECT customer_id, AVG(total) FROM orders GROUP BY customer_id HAVING "
                 "AVG(total) > 7000"},
    {"g_topcount", "SELECT customer_id, COUNT(*) AS n FROM orders GROUP BY customer_id ORDER BY n "
                   "DESC, customer_id TOP 10",
     true},
    {"g_keydesc", "SELECT state, SUM(id) FROM customers GROUP BY state ORDER BY state DESC",
     true},
    {"g_count", "SELECT COUNT(*) FROM orders WHERE status = 2"},
    {"g_countidx", "SELECT COUNT(*) FROM order_items WHERE product_id = 55"},
    {"g_countall", "SELECT COUNT(*) FROM order_items"},
    {"g_minmaxrange", "SELECT MIN(total), MAX(total), AVG(total) FROM orders WHERE customer_id "
                      "BETWEEN 10 AND 20"},
    {"g_sumall", "SELECT SUM(qty), COUNT(*) FROM order_items"},
    {"g_minmaxidx", "SELECT MIN(order_date), MAX(order_date) FROM orders"},
    {"g_minmaxnoidx", "SELECT MIN(price), MAX(price) FROM products WHERE category = 'cat3'"},
    {"g_expr", "SELECT qty, SUM(qty * price) FROM order_items WHERE product_id <= 50 GROUP BY qty"},
    {"g_position", "SELECT state, COUNT(*) FROM customers GROUP BY 1"},
    {"g_datemonth", "SELECT o.order_date, COUNT(*), SUM(i.qty) FROM orders o INNER JOIN "
                    "order_items i ON i.order_id = o.id WHERE o.order_date BETWEEN '2023-11-01' "
                    "AND '2023-11-30' GROUP BY o.order_date"},
    // DISTINCT.
    {"d_idx", "SELECT DISTINCT customer_id FROM orders WHERE order_date BETWEEN '2023-11-01' AND "
              "'2023-11-30'"},
    {"d_noidx", "SELECT DISTINCT status FROM orders"},
    {"d_text", "SELECT DISTINCT city FROM customers WHERE state = 'SP'"},
    {"d_category", "SELECT DISTINCT category FROM products"},
    {"d_two", "SELECT DISTINCT qty, line FROM order_items WHERE order_id <= 1000"},
    {"d_ordered", "SELECT DISTINCT city FROM customers ORDER BY city DESC TOP 5", true},
    {"d_join", "SELECT DISTINCT c.state FROM customers c INNER JOIN orders o ON o.customer_id = "
               "c.id WHERE o.total > 9990"},
    {"d_name", "SELECT DISTINCT name FROM customers WHERE name LIKE 'b%'"},
    // ORDER BY ascending and descending, indexed and not, with TOP and without.
    {"o_idxasc", "SELECT id, name FROM customers WHERE id BETWEEN 100 AND 300 ORDER BY id", true},
    {"o_idxdesc", "SELECT id, total FROM orders WHERE customer_id = 42 ORDER BY id DESC", true},
    {"o_noidxasc", "SELECT id, price FROM products ORDER BY price, id TOP 20", true},
    {"o_noidxdesc", "SELECT id, price FROM products WHERE category = 'cat6' ORDER BY price DESC, "
                    "id",
     true},
    {"o_textdesc", "SELECT id, city FROM customers WHERE state = 'BA' ORDER BY city DESC, id",
     true},
    {"o_namedesc", "SELECT id, name FROM customers ORDER BY name DESC, id DESC TOP 20", true},
    {"o_top", "SELECT id, total FROM orders ORDER BY id TOP 100", true},
    {"o_fkdesctop", "SELECT id, customer_id FROM orders ORDER BY customer_id DESC, id DESC TOP 10",
     true},
    {"o_position", "SELECT id, total FROM orders WHERE customer_id = 99 ORDER BY 2 DESC, 1", true},
    {"o_datedesc", "SELECT id, order_date FROM orders WHERE customer_id BETWEEN 1 AND 5 ORDER BY "
                   "order_date DESC, id",
     true},
    {"o_itemsdesc", "SELECT order_id, line, qty FROM order_items WHERE product_id = 99 ORDER BY "
                    "order_id DESC, line DESC",
     true},
    {"o_totaltop", "SELECT id, total FROM orders WHERE status = 2 ORDER BY total DESC, id TOP 5",
     true},
    {"o_pricedesc", "SELECT order_id, line, price FROM order_items WHERE order_id <= 3000 ORDER BY "
                    "price DESC, order_id, line TOP 10",
     true},
    {"o_joinname", "SELECT c.name, o.id, o.total FROM customers c INNER JOIN orders o ON "
                   "o.customer_id = c.id WHERE c.city = 'city50' ORDER BY c.name, o.total DESC, "
                   "o.id",
     true},
    // UNION, INTERSECT and EXCEPT.
    {"u_union", "SELECT customer_id FROM orders WHERE total > 9990 UNION SELECT id FROM customers "
                "WHERE city = 'city7'"},
    {"u_unionall3", "SELECT id FROM orders WHERE customer_id = 1 UNION ALL SELECT id FROM orders "
                    "WHERE customer_id = 2 UNION ALL SELECT id FROM orders WHERE status = 4 AND "
                    "total > 9990"},
    {"u_uniontext", "SELECT city FROM customers WHERE state = 'SP' UNION SELECT city FROM "
                    "customers WHERE state = 'RJ'"},
    {"u_unionordered", "SELECT id, total FROM orders WHERE customer_id = 1 UNION SELECT id, total "
                       "FROM orders WHERE customer_id = 2 ORDER BY 2 DESC, 1",
     true},
    {"u_unionbig", "SELECT order_id, product_id FROM order_items WHERE qty = 10 UNION SELECT "
                   "order_id, product_id FROM order_items WHERE price > 990"},
    {"i_intersect", "SELECT customer_id FROM orders WHERE status = 0 AND total > 9000 INTERSECT "
                    "SELECT customer_id FROM orders WHERE status = 1 AND total > 9000"},
    {"i_intersecttext", "SELECT city FROM customers WHERE state = 'SP' INTERSECT SELECT city FROM "
                        "customers WHERE state = 'RS'"},
    {"i_intersectidx", "SELECT id FROM customers WHERE name LIKE 'a%' INTERSECT SELECT "
                       "customer_id FROM orders WHERE order_date = '2023-05-05'"},
    {"e_except", "SELECT id FROM customers WHERE id <= 300 EXCEPT SELECT customer_id FROM orders"},
    {"e_excepttext", "SELECT category FROM products EXCEPT SELECT category FROM products WHERE "
                     "price > 998"},
    {"e_exceptitems", "SELECT product_id FROM order_items WHERE order_id <= 500 EXCEPT SELECT id "
                      "FROM products WHERE price > 500"},
    // UPDATE, DELETE and INSERT ... SELECT, on tables of their own.
    {"m_updidx", "UPDATE order_log SET total = total + 1 WHERE customer_id = 42", false,
     kFreshOrderLog, kOrderLogRows},
    {"m_updnoidx", "UPDATE order_log SET status = 9 WHERE total > 9000", false, kFreshOrderLog,
     kOrderLogRows},
    {"m_updrange", "UPDATE order_log SET total = total * 2, status = status + 1 WHERE id BETWEEN "
                   "100 AND 600",
     false, kFreshOrderLog, kOrderLogRows},
    {"m_updall", "UPDATE item_log SET qty = qty + 1", false, kFreshItemLog, kItemLogRows},
    {"m_updin", "UPDATE order_log SET status = 7 WHERE customer_id IN (SELECT id FROM customers "
                "WHERE city = 'city3')",
     false, kFreshOrderLog, kOrderLogRows},
    {"m_updincat", "UPDATE item_log SET price = price + 1 WHERE product_id IN (SELECT id FROM "
                   "products WHERE category = 'cat5')",
     false, kFreshItemLog, kItemLogRows},
    {"m_delidx", "DELETE FROM order_log WHERE customer_id BETWEEN 10 AND 60", false,
     kFreshOrderLog, kOrderLogRows},
    {"m_delnoidx", "DELETE FROM order_log WHERE status = 3", false, kFreshOrderLog,
     kOrderLogRows},
    {"m_delin", "DELETE FROM item_log WHERE order_id IN (SELECT id FROM orders WHERE status = 4)",
     false, kFreshItemLog, kItemLogRows},
    {"m_delnotin", "DELETE FROM order_log WHERE customer_id NOT IN (SELECT id FROM customers "
                   "WHERE state <> 'MG')",
     false, kFreshOrderLog, kOrderLogRows},
    {"m_delqty", "DELETE FROM item_log WHERE qty > 5 AND price < 500", false, kFreshItemLog,
     kItemLogRows},
    {"m_inssel", "INSERT INTO order_log SELECT * FROM orders WHERE customer_id BETWEEN 1 AND 100",
     false, kEmptyOrderLog, kOrderLogRows},
    {"m_insselcols", "INSERT INTO order_log (id, customer_id, order_date, status, total) SELECT "
                     "id, customer_id, order_date, 0, total * 2 FROM orders WHERE status = 1 AND "
                     "total > 5000",
     false, kEmptyOrderLog, kOrderLogRows},
    {"m_insseljoin", "INSERT INTO item_log SELECT i.order_id, i.line, i.product_id, i.qty, "
                     "i.price FROM order_items i INNER JOIN products p ON p.id = i.product_id "
                     "WHERE p.category = 'cat3' AND i.order_id <= 3000",
     false, kEmptyItemLog, kItemLogRows},
};

// SQLite's text of a shape: LIMIT for TOP, day numbers for dates.
std::string LiteText(const std::string& Sql) {
  // Works on a copy, since this engine still needs the original with its TOP and its quoted dates.
  // "... WHERE order_date = '2023-05-05'" comes back as "... WHERE order_date = 738645".
  std::string text = Sql;
  // TOP can be swapped for LIMIT word for word because both stand at the end of the statement with
  // the count after them: "ORDER BY id TOP 100" becomes "ORDER BY id LIMIT 100". Each pass
  // searches from the start again and ends because the replacement does not contain the word it
  // looks for. The search does not look at quotes, so a text literal in kForms must not hold TOP
  // between spaces.
  for (std::size_t at = text.find(" TOP "); at != std::string::npos; at = text.find(" TOP "))
    text.replace(at, 5, " LIMIT ");
  // At the head of the loop the search always finds an opening quote: one branch removes a whole
  // literal, the other steps past its closing quote. Keeping that pairing is what lets the date
  // test look only at the characters after the quote.
  for (std::size_t at = 0; (at = text.find('\'', at)) != std::string::npos;) {
    int y = 0, m = 0, d = 0;
    // Receives the character right after the day. Reading it is how the test below knows that the
    // literal ends there and is not a longer text that merely begins like a date.
    char end = 0;
    // A literal 'YYYY-MM-DD' has 12 characters with its quotes, and the replacement below takes
    // exactly 12. The size test keeps that inside the text, and the four values read must end in a
    // quote. 'city12' fails at the first number and is left alone. Dates in kForms have to be
    // written with two-digit months and days, since a shorter form would not fill the 12
    // characters.
    if (text.size() >= at + 12 &&
        std::sscanf(text.c_str() + at + 1, "%4d-%2d-%2d%c", &y, &m, &d, &end) == 4 && end == '\'') {
      // Days from 0001-01-01 as day 1 (proleptic Gregorian).
      y -= m <= 2;
      // The line above moves January and February to the end of the year before, so that a leap
      // day is the last day of its year. For 2023-05-05 the year stays 2023 and era is 5; for
      // 2023-02-01 the year becomes 2022. An era is 400 years, after which the Gregorian calendar
      // repeats, with 146,097 days each time.
      const int era = y / 400;
      // The year within its era, 0 to 399. 2023 - 5 * 400 gives 23.
      const int yoe = y - era * 400;
      // The day within a year that starts on 1 March, from 0. March counts as month 0 and February
      // as 11. Five months from March have 31, 30, 31, 30 and 31 days, 153 in all, and (153 *
      // month + 2) / 5 in integers gives the days before a month: 0, 31, 61, 92. 5 May is month 2,
      // so 61 + 5 - 1 = 65.
      const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
      // Adds a day for each fourth year passed and takes one back for each hundredth. The extra
      // day of the four-hundredth year needs no term, as the year within the era stays below 400
      // and the 146,097 days already hold it. For 2023-05-05 this is 23 * 365 + 5 - 0 + 65 =
      // 8,465.
      const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
      // The count so far starts at 1 March of year 0, and taking away 305 makes 0001-01-01 day 1,
      // since it lies 306 days after that date. 5 * 146,097 + 8,465 - 305 = 738,645 for
      // 2023-05-05. It must be the same count the orders were filled with, where 738521 is
      // 2023-01-01; otherwise SQLite's date conditions would pick other days than this engine's.
      const long days = era * 146097L + doe - 305;
      // Both quotes go with the date, so SQLite compares its integer day column with a number and
      // not with text. The position stays at the first digit, and as the number holds no quote the
      // next search goes on to the following literal.
      text.replace(at, 12, std::to_string(days));
    } else {
      // Any other text literal, such as 'cat7', is kept. This finds its closing quote, beginning
      // one past the opening one so that it does not find the same quote again.
      at = text.find('\'', at + 1);
      // A quote without a partner ends the conversion and leaves the rest of the text as it is.
      // Without this the position would wrap round to 0 with the step below, and the scan would
      // start over without end.
      if (at == std::string::npos) break;
      // Steps past the closing quote. Left on it, the next search would take it for an opening
      // one, and a date after it would be read from the wrong side.
      ++at;
    }
  }
  return text;
}

// Small statements an application's forms send most, each reading a few
// rows (20 to 50 by a key range, a point, an IN of five keys, a small
// join) with LENGTH, CASE, COALESCE, ||, IFNULL and the like (p_), and
// aggregates and filters over the DECIMAL money column of payments (v_):
// what such a statement costs is mostly what a run pays before its first
// row, so their first runs count as much as their repeated ones.
TQuerySpec Same(const char* Name, const char* Text) {
  // For statements that both engines read alike: the one pointer serves as both texts, and the
  // remaining members of the spec keep their defaults. The text is not copied, so it has to
  // outlive the run, as string literals do.
  return {Name, Text, Text};
}

// Entries built by hand instead of by Same are those whose dialects differ: this engine writes
// IFNULL(total THEN 0 ELSE total) where SQLite takes IFNULL(total, 0), and its AVG keeps the two
// decimals of the DECIMAL column, so SQLite's is rounded to match. The customer keys stay at 499
// or below and the order keys at 1,242 or below, so the same statements still name rows that exist
// at --scale 20, with 500 customers and 5,000 orders.
const std::vector<TQuerySpec> kSmall = {
    Same("p_length", "SELECT id, LENGTH(name) AS len FROM customers WHERE id <= 50"),
    Same("p_case",
         "SELECT id, CASE WHEN total >= 5000 THEN 'alto' ELSE 'baixo' END AS faixa FROM orders "
         "WHERE id BETWEEN 100 AND 140"),
    Same("p_coalesce", "SELECT id, COALESCE(city, name) FROM customers WHERE id BETWEEN 200 AND 230"),
    Same("p_concat", "SELECT id, name || ' - ' || state FROM customers WHERE id <= 40"),
    {"p_ifnull", "SELECT id, IFNULL(total THEN 0 ELSE total) FROM orders WHERE id <= 30",
     "SELECT id, IFNULL(total, 0) FROM orders WHERE id <= 30"},
    Same("p_inlist", "SELECT id, name, city FROM customers WHERE id IN (3, 17, 250, 400, 499)"),
    Same("p_upper", "SELECT id, UPPER(city) FROM customers WHERE id BETWEEN 100 AND 125"),
    Same("p_point", "SELECT name, city FROM customers WHERE id = 77"),
    Same("p_lines", "SELECT line, product_id, qty, qty * price FROM order_items WHERE order_id = 1242"),
    Same("p_custorders", "SELECT id, order_date, total FROM orders WHERE customer_id = 42"),
    Same("p_join",
         "SELECT o.id, c.name, o.total FROM orders o INNER JOIN customers c ON c.id = o.customer_id "
         "WHERE o.id <= 20"),
    Same("p_count", "SELECT COUNT(*) FROM order_items WHERE order_id BETWEEN 10 AND 15"),
    Same("v_sum", "SELECT SUM(amount) FROM payments"),
    // SQLite's average to the cents --check compares money by.
    {"v_avg", "SELECT AVG(amount) FROM payments", "SELECT ROUND(AVG(amount), 2) FROM payments"},
    Same("v_minmax", "SELECT MIN(amount), MAX(amount) FROM payments"),
    Same("v_count", "SELECT COUNT(*), SUM(amount) FROM payments WHERE amount >= 5000"),
    Same("v_where", "SELECT id, amount FROM payments WHERE amount > 9990"),
    Same("v_group",
         "SELECT customer, COUNT(*), SUM(amount) FROM payments WHERE customer <= 100 GROUP BY "
         "customer"),
    {"v_few", "SELECT SUM(amount), AVG(amount) FROM payments WHERE id <= 50",
     "SELECT SUM(amount), ROUND(AVG(amount), 2) FROM payments WHERE id <= 50"},
    Same("v_range", "SELECT id, amount FROM payments WHERE id BETWEEN 500 AND 540"),
    Same("v_cust", "SELECT id, paid, amount FROM payments WHERE customer = 77"),
};

// Puts the three tables into one list, converting the single-text shapes into specs with two texts
// on the way. The specs hold plain pointers to the converted texts in a static store. It is meant
// to be called once per program: a second call would add to that store beyond what was reserved
// and could move texts that earlier specs point to.
std::vector<TQuerySpec> AllQueries() {
  // Static because the specs returned hold pointers into these strings and are used after this
  // function has returned. A local vector would free the texts at the end of the call.
  static std::vector<std::string> texts;
  // Reserves one place for each shape before the first is added. If the vector had to grow during
  // the loop it would move its strings, and a string short enough to be kept inside its own object
  // would leave the pointer already given to a spec behind. The loop adds exactly one text per
  // shape, so this capacity is enough.
  texts.reserve(std::size(kForms));
  // A copy, since kQueries is constant and the other two tables are appended to it. These specs
  // already carry both texts and need no conversion.
  std::vector<TQuerySpec> all = kQueries;
  all.insert(all.end(), kSmall.begin(), kSmall.end());
  for (const TShape& shape : kForms) {
    // Only the statement itself is converted. Before and After are passed on below as they stand,
    // which holds because none of the six constants they use contains TOP or a date.
    texts.push_back(LiteText(shape.Sql));
    // The values are matched to the members of the spec by position: name, this engine's text,
    // SQLite's text, then the order flag and the two texts around a change. Before and After are
    // both pointers to text, so swapping them would still compile and would reset the table after
    // the change instead of before it.
    all.push_back({shape.Name, shape.Sql, texts.back().c_str(), shape.Ordered, shape.Before,
                   shape.After});
  }
  return all;
}

}  // namespace

// The steps depend on each other: the flags are taken from the command line first, the scale has
// to be known before the data object fills its tables, and the data has to exist before the
// queries run. What main does not take itself stays in argv for RunBenchmarks.
int main(int argc, char** argv) {
  vortaq::bench::TakeFastPathFlags(argc, argv);
  // Both the next free place in argv and the number of arguments kept so far. It starts at 1 to
  // leave the program's name alone, and it never passes i, so moving an argument forward cannot
  // overwrite one not yet read.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    // Taken only when a value follows. A --scale standing last on the command line is not consumed
    // here and goes on with the other arguments.
    if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
      // Stepping i inside the index skips the value as well, so it is not kept as an argument.
      // atoi gives 0 for text that is no number, and like a negative value that is raised to 1,
      // the full shop. Given twice, the last --scale counts.
      gScale = std::max(1, std::atoi(argv[++i]));
    } else {
      // Closes the gaps in place. From "prog --scale 20 --check" the loop drops two arguments and
      // moves --check from place 3 to place 1, with kept ending at 2.
      argv[kept++] = argv[i];
    }
  }
  // Shortens the list to what was kept. The places behind it still hold old pointers, in the
  // example above "20" and the second "--check", and RunBenchmarks must not see them.
  argc = kept;
  // Each query's first run (prepared from its text in a new handle) is
  // measured beside its repeated runs; --repeated-only leaves them out.
  vortaq::bench::FirstRuns() = true;
  // Building this object creates and fills all tables in both engines, so it comes after gScale is
  // set and takes its time before anything is measured. As a local of main it lives until
  // RunBenchmarks has returned.
  TShapeData data;
  // RunBenchmarks gets no data set as an argument, so this pointer is what ties it to the shop
  // built here. The constructor has already set the same address for its payments statements. It
  // points to a local and must not be used once main has returned.
  vortaq::bench::CurrentData() = &data;
  // The list is built before RunBenchmarks starts and lasts until it returns, while the converted
  // texts behind it are static and last longer. What RunBenchmarks returns becomes the program's
  // exit code.
  return vortaq::bench::RunBenchmarks(argc, argv, AllQueries());
}
