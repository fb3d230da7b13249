// A short, deterministic run of the SQL grammar fuzzer's entry points: its
// seed corpus in both modes (parsing, and execution in the fuzzer's small
// database), statements generated from the grammar by a fixed pseudo-random
// sequence, and inputs mutated from the seeds. The real fuzzers run long
// under clang; this keeps their properties and every input they found
// checked in the normal build. SQL_FUZZ_EXECUTIONS sets how many generated
// and how many mutated inputs are executed (a few hundred unless set), and
// SQL_FUZZ_SEED starts their sequences elsewhere, for longer hunts.
#include "sql_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sql_generator.h"
#include "support/sql_bench.h"

namespace vortaq {
namespace {
namespace sql_fuzz_test {

using Bytes = std::vector<std::uint8_t>;

std::vector<Bytes> ReadCorpus() {
  const std::filesystem::path dir = std::filesystem::path(FUZZ_CORPUS_DIR) / "sql_parse";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());  // a fixed order, so a fixed run
  std::vector<Bytes> inputs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

void Check(const std::string& Text) {
  const std::string broken = FuzzStatementText(Text);
  if (!broken.empty()) ADD_FAILURE() << broken << "\ntext: " << Text;
}

// Words and symbols spliced into statement texts.
const char* const kWords[] = {" SELECT ",     " FROM ", " WHERE ", " UNION ", " JOIN ", " ON ",
                              " IN (SELECT ", "(",      ")",       ",",       "'",      "[",
                              "\"",           "?",      "*",       ";",       "\\",     ".",
                              "--",           "/*",     "\n",      " AS ",    " INTO ", " TOP 5 "};

// One to three random edits of a text: a byte changed, a cut, a word
// inserted, a stretch removed or repeated.
Bytes Mutate(Bytes Input, TSequenceChoices& Random) {
  const std::size_t edits = 1 + Random.Below(3);
  for (std::size_t e = 0; e < edits; ++e) {
    const auto size = static_cast<std::uint32_t>(Input.size());
    switch (Random.Below(5)) {
      case 0:
        if (size > 1) Input[1 + Random.Below(size - 1)] = static_cast<std::uint8_t>(Random.Next());
        break;
      case 1:
        Input.resize(Random.Below(size + 1));
        break;
      case 2: {
        const std::string_view word = kWords[Random.Below(std::size(kWords))];
        Input.insert(Input.begin() + Random.Below(size + 1), word.begin(), word.end());
        break;
      }
      case 3:
        if (size > 0) {
          const std::uint32_t at = Random.Below(size);
          const std::uint32_t n = std::min(size - at, 1 + Random.Below(16));
          Input.erase(Input.begin() + at, Input.begin() + at + n);
        }
        break;
      default:
        if (size > 0) {
          const std::uint32_t at = Random.Below(size);
          const std::uint32_t n = std::min(size - at, 1 + Random.Below(60));
          const Bytes stretch(Input.begin() + at, Input.begin() + at + n);
          Input.insert(Input.begin() + Random.Below(size + 1), stretch.begin(), stretch.end());
        }
        break;
    }
  }
  return Input;
}

TEST(SqlFuzzSmoke, SeedCorpus) {
  const std::vector<Bytes> seeds = ReadCorpus();
  ASSERT_GT(seeds.size(), 100u);
  for (const Bytes& seed : seeds) {
    const std::string broken = FuzzSqlText(seed.data(), seed.size());
    if (!broken.empty())
      ADD_FAILURE() << broken << "\ntext: " << FuzzInputText(seed.data(), seed.size());
  }
  EXPECT_EQ(FuzzSqlText(nullptr, 0), "");
}

TEST(SqlFuzzSmoke, SeedCorpusRuns) {
  const std::vector<Bytes> seeds = ReadCorpus();
  for (const Bytes& seed : seeds) {
    const std::string broken = FuzzSqlExecute(seed.data(), seed.size());
    if (!broken.empty())
      ADD_FAILURE() << broken << "\ntext: " << FuzzInputText(seed.data(), seed.size());
  }
}

// The faults the execution mode was made for, each as the seed that keeps
// it found; both result kinds.
TEST(SqlFuzzSmoke, KnownFaultsStayMended) {
  const char* const texts[] = {
      "SELECT a FROM u UNION SELECT @@IDENTITY",
      "SELECT b FROM u EXCEPT ALL SELECT @@IDENTITY",
      "SELECT COUNT(c), COUNT(*) FROM t",
      "SELECT a, COUNT(c) FROM t GROUP BY a",
      "INSERT INTO t (k, b) SELECT 9, 1 FROM u",
      "UPDATE t SET Total = Total * Total",
      "SELECT SQRT(-1.0) FROM t",
      "SELECT k, SQRT(a) FROM u",
  };
  for (const char* text : texts) {
    for (const bool live : {false, true}) {
      SCOPED_TRACE(text);
      TFuzzRun run;
      run.WantLiveResult = live;
      EXPECT_EQ(FuzzExecuteText(text, run), "");
    }
  }
}

// How many generated and how many mutated inputs are executed.
int Executions() {
  const char* wanted = std::getenv("SQL_FUZZ_EXECUTIONS");
  return wanted != nullptr ? std::atoi(wanted) : 300;
}

std::uint64_t ExecutionSeed(std::uint64_t Default) {
  const char* seed = std::getenv("SQL_FUZZ_SEED");
  return seed != nullptr ? Default + std::strtoull(seed, nullptr, 10) : Default;
}

TEST(SqlFuzzSmoke, GeneratedStatementsRun) {
  const int count = Executions();
  TSequenceChoices choices(ExecutionSeed(0x5EED5003));
  for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
    const std::string text = GenerateStatement(choices);
    TFuzzRun run;
    run.WantLiveResult = i % 2 == 1;
    const std::string broken = FuzzExecuteText(text, run);
    if (!broken.empty()) ADD_FAILURE() << broken << "\ntext: " << text;
  }
}

TEST(SqlFuzzSmoke, GeneratedStatements) {
  TSequenceChoices choices(0x5EED5001);
  int parsed = 0;
  constexpr int kStatements = 3000;
  for (int i = 0; i < kStatements && !::testing::Test::HasFailure(); ++i) {
    const std::string text = GenerateStatement(choices);
    Check(text);
    if (testing::ParseSql(text).Parsed) ++parsed;
  }
  // The generator mostly stays on the grammar, so most of the grammar is
  // walked past its first error.
  EXPECT_GT(parsed, kStatements / 4);
}

TEST(SqlFuzzSmoke, MutatedSeeds) {
  const std::vector<Bytes> seeds = ReadCorpus();
  TSequenceChoices random(0x5EED5002);
  for (int i = 0; i < 4000 && !::testing::Test::HasFailure(); ++i) {
    const Bytes input =
        Mutate(seeds[random.Below(static_cast<std::uint32_t>(seeds.size()))], random);
    const std::string broken = FuzzSqlText(input.data(), input.size());
    if (!broken.empty())
      ADD_FAILURE() << broken << "\ntext: " << FuzzInputText(input.data(), input.size());
  }
}

TEST(SqlFuzzSmoke, MutatedSeedsRun) {
  const std::vector<Bytes> seeds = ReadCorpus();
  TSequenceChoices random(ExecutionSeed(0x5EED5004));
  const int count = Executions();
  for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
    const Bytes input =
        Mutate(seeds[random.Below(static_cast<std::uint32_t>(seeds.size()))], random);
    const std::string broken = FuzzSqlExecute(input.data(), input.size());
    if (!broken.empty())
      ADD_FAILURE() << broken << "\ntext: " << FuzzInputText(input.data(), input.size());
  }
}

}  // namespace sql_fuzz_test
}  // namespace
}  // namespace vortaq
