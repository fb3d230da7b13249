// Cost of comparing texts under a locale: LocaleCompareStr (code-page text,
// converted on the stack, thread's cached collator) against ICU's own
// ucol_strcoll on the same texts already in UTF-16 with the same collator
// settings. Also LIKE under a locale through the rank table against a
// per-character ICU comparison, and the single-backtrack LIKE on a pattern
// that would be exponential for a naive recursive matcher.
#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <random>
#include <string>
#include <vector>

#include "bench_smoke.h"
#include "library/text/code_page.h"
#include "library/text/locale_compare.h"
#include "library/text/pattern_match.h"
#include "fast_path_flags.h"

namespace {

using namespace vortaq;

constexpr TLocaleID kPtBR = 1046;
const std::size_t kPairs = vortaq::bench::Sized<std::size_t>(1000000, 10000);

// Portuguese-looking texts of 10 to 40 characters in the code page.
std::string RandomText(std::mt19937& rng) {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> p;
    for (const char* s : {"ca",  "de", "ra", "to",  "men", "so", "ção", "ões", "lho", "nha",
                          "ar",  "é",  "á",  "ã",   "ê",   "í",  "ó",   "ú",   "Ma",  "Jo",
                          "Sil", "va", "Pe", "dro", " ",   " ",  "-",   "ss",  "qu",  "ei"})
      p.push_back(Utf8ToAnsi(s));
    return p;
  }();
  const std::size_t target = 10 + rng() % 31;
  std::string s;
  while (s.size() < target) s += pieces[rng() % pieces.size()];
  s.resize(target);
  return s;
}

struct Pairs {
  std::vector<std::string> a, b;
  std::vector<std::u16string> ua, ub;
  Pairs() {
    std::mt19937 rng(12345);
    a.reserve(kPairs);
    b.reserve(kPairs);
    for (std::size_t i = 0; i < kPairs; ++i) {
      std::string x = RandomText(rng);
      std::string y;
      switch (i % 4) {
        case 0:
        case 1:
          y = RandomText(rng);
          break;   // unrelated
        case 2: {  // same up to a late change
          y = x;
          y[y.size() - 1 - rng() % 3] = static_cast<char>('a' + rng() % 26);
          break;
        }
        case 3: {  // differs only by case or accents
          y = x;
          y[rng() % y.size()] = AnsiUpperChar(y[rng() % y.size()]);
          break;
        }
      }
      a.push_back(std::move(x));
      b.push_back(std::move(y));
    }
    auto toU16 = [](const std::string& s) {
      std::u16string u;
      for (unsigned char c : s) u += kCp1252ToUnicode[c];
      return u;
    };
    for (std::size_t i = 0; i < kPairs; ++i) {
      ua.push_back(toU16(a[i]));
      ub.push_back(toU16(b[i]));
    }
  }
};

const Pairs& GetPairs() {
  static const Pairs pairs;
  return pairs;
}

UCollator* OpenPtBR() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open("pt_BR", &status);
  ucol_setAttribute(c, UCOL_STRENGTH, UCOL_PRIMARY, &status);
  ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &status);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  return c;
}

void BM_LocaleCompareStr(benchmark::State& state) {
  const Pairs& p = GetPairs();
  std::size_t i = 0;
  int sum = 0;
  for (auto _ : state) {
    sum += LocaleCompareStr(kPtBR, p.a[i].c_str(), p.b[i].c_str(), 0, TextCase::Sensitive);
    if (++i == kPairs) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LocaleCompareStr);

void BM_RawUcolStrcoll(benchmark::State& state) {
  const Pairs& p = GetPairs();
  UCollator* c = OpenPtBR();
  std::size_t i = 0;
  int sum = 0;
  for (auto _ : state) {
    sum += ucol_strcoll(c, p.ua[i].data(), static_cast<int32_t>(p.ua[i].size()), p.ub[i].data(),
                        static_cast<int32_t>(p.ub[i].size()));
    if (++i == kPairs) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  ucol_close(c);
}
BENCHMARK(BM_RawUcolStrcoll);

// LIKE 'Ma%ção%' over the texts: rank table against one ICU call per
// character (the same single-backtrack walk).
bool LikePerCharIcu(UCollator* c, const char* t, const char* p) {
  const char* bp = nullptr;
  const char* bt = nullptr;
  auto same = [c](char x, char y) {
    const UChar ux = kCp1252ToUnicode[static_cast<unsigned char>(x)];
    const UChar uy = kCp1252ToUnicode[static_cast<unsigned char>(y)];
    return ucol_strcoll(c, &ux, 1, &uy, 1) == UCOL_EQUAL;
  };
  for (;;) {
    const char* q = p;
    while (*q == '%') ++q;
    if (*q == 0 && q != p) return true;
    if (*p == 0 && *t == 0) return true;
    if (*t != 0) {
      if (*p == '%') {
        bp = p;
        bt = t;
        ++p;
        continue;
      }
      if (*p != 0 && (*p == '_' || same(*t, *p))) {
        ++t;
        ++p;
        continue;
      }
    }
    if (bp == nullptr) return false;
    p = bp;
    t = ++bt;
    bp = nullptr;
  }
}

const std::string& LikePattern() {
  static const std::string pattern = Utf8ToAnsi("%ca%ção%");
  return pattern;
}

void BM_LikeRankTable(benchmark::State& state) {
  const Pairs& p = GetPairs();
  std::size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    hits += SQLLikeMatch(kPtBR, p.a[i].c_str(), LikePattern().c_str(), 0);
    if (++i == kPairs) i = 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LikeRankTable);

void BM_LikePerCharIcu(benchmark::State& state) {
  const Pairs& p = GetPairs();
  UCollator* c = OpenPtBR();
  std::size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    hits += LikePerCharIcu(c, p.a[i].c_str(), LikePattern().c_str());
    if (++i == kPairs) i = 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
  ucol_close(c);
}
BENCHMARK(BM_LikePerCharIcu);

// A pattern with many wildcards against 255 'a' that fails only at the end.
void BM_LikeManyWildcards(benchmark::State& state) {
  const std::string text(255, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(SQLLikeMatch(kPtBR, text.c_str(), "%a%a%a%a%b", 0));
}
BENCHMARK(BM_LikeManyWildcards);

void BM_WildcardManyStars(benchmark::State& state) {
  const std::string text(255, 'a');
  for (auto _ : state)
    benchmark::DoNotOptimize(
        WildcardMatch(text, "*a*a*a*a*b", WildcardStyle::File, "", TextCase::Ignore));
}
BENCHMARK(BM_WildcardManyStars);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
