// Statements made from the SQL grammar: every statement kind with its
// clauses, options and expressions, chosen by a stream of numbers, so that
// a fuzzer's bytes (or a fixed pseudo-random sequence) steer it through the
// grammar. Now and then a token is dropped, doubled or replaced by another
// word of the language, which yields statements just off the grammar.
//
// Every choice falls back to its first alternative, the shortest one, once
// the stream runs dry or the nesting is deep, so a statement is always
// finite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vortaq {

// A source of choices: Below(n) is a number in [0, n).
class TChoiceSource {
 public:
  virtual ~TChoiceSource() = default;
  virtual std::uint32_t Next() = 0;
  std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : Next() % n; }
  // True one time in OneIn; false when the choices are 0, so that a dry
  // stream adds nothing optional.
  bool Chance(std::uint32_t OneIn) { return OneIn != 0 && Below(OneIn) == OneIn - 1; }
};

// Choices read from bytes, one byte a choice; 0 once they are used up.
class TByteChoices : public TChoiceSource {
 public:
  TByteChoices(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  std::uint32_t Next() override { return FAt < FSize ? FData[FAt++] : 0; }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FAt = 0;
};

// Choices from splitmix64: the same sequence on every platform and run.
class TSequenceChoices : public TChoiceSource {
 public:
  explicit TSequenceChoices(std::uint64_t Seed) : FState(Seed) {}
  std::uint32_t Next() override {
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
  }

 private:
  std::uint64_t FState;
};

// One statement text.
std::string GenerateStatement(TChoiceSource& Choices);

}  // namespace vortaq
