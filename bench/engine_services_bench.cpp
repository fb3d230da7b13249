// Throughput of the engine object's cipher and compressor as table files,
// copy streams and remote messages use them: Encrypt on record-sized
// (104-byte) and page-sized (4 KiB) buffers through the callback slots'
// dispatch, and Compress and Decompress of a 64 KiB chunk of order text at
// levels 0, 1 and 6. Compare by hand with `openssl speed -evp bf-cbc` and
// `python3 -m timeit -s "import zlib; d=..." "zlib.compress(d, 6)"`.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/services/services.h"
#include "fast_path_flags.h"

namespace {

std::vector<std::uint8_t> OrderText(std::size_t n) {
  static const char kWords[] = "ordem de servico 1234 troca de tela cliente pago R$ 150,00 ";
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = static_cast<std::uint8_t>(kWords[(i * 7 + i / 61) % (sizeof kWords - 1)]);
  return v;
}

void BM_EngineEncrypt(benchmark::State& state) {
  vortaq::TDataEngine engine;
  auto data = OrderText(static_cast<std::size_t>(state.range(0)));
  const std::uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  void* context = nullptr;
  std::uint32_t contextBytes = 0;
  engine.CryptoInit(key, sizeof key, context, contextBytes);
  for (auto _ : state) {
    engine.Encrypt(context, data.data(), static_cast<std::int32_t>(data.size()));
    benchmark::ClobberMemory();
  }
  std::free(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EngineEncrypt)->Arg(104)->Arg(4096);

void BM_EngineCompress(benchmark::State& state) {
  vortaq::TDataEngine engine;
  const auto data = OrderText(65536);
  for (auto _ : state) {
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    engine.Compress(data.data(), static_cast<std::uint32_t>(data.size()),
                    static_cast<std::uint8_t>(state.range(0)), out, outBytes);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_EngineCompress)->Arg(0)->Arg(1)->Arg(6);

void BM_EngineDecompress(benchmark::State& state) {
  vortaq::TDataEngine engine;
  const auto data = OrderText(65536);
  void* packed = nullptr;
  std::uint32_t packedBytes = 0;
  engine.Compress(data.data(), static_cast<std::uint32_t>(data.size()),
                  static_cast<std::uint8_t>(state.range(0)), packed, packedBytes);
  for (auto _ : state) {
    void* out = nullptr;
    std::uint32_t outBytes = 0;
    engine.Decompress(packed, packedBytes, out, outBytes, 65536);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  std::free(packed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_EngineDecompress)->Arg(0)->Arg(1)->Arg(6);

}  // namespace

VORTAQ_BENCHMARK_MAIN()
