// Throughput of the copy streams as backups and table copies use them: a
// 16 MiB in-memory file of order text written as a copy stream into another
// in-memory file at levels 0, 1 and 6, and read back. Memory stays bounded
// whatever the size (one 64 KiB read buffer, one 128 KiB chunk buffer).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_smoke.h"
#include "core/engine/data_engine.h"
#include "core/files/files.h"
#include "fast_path_flags.h"

namespace {

const std::int32_t kSize = vortaq::bench::Sized(16 << 20, 1 << 20);

struct TCopyFixture {
  vortaq::TDataEngine engine;
  vortaq::TBaseFile* source = nullptr;
  vortaq::TBaseFile* stream = nullptr;
  vortaq::TBaseFile* target = nullptr;
  std::int32_t sourceHandle = 0, streamHandle = 0, targetHandle = 0;

  TCopyFixture() {
    static const char kWords[] = "ordem de servico 1234 troca de tela cliente pago R$ 150,00 ";
    std::string text(kSize, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = kWords[(i * 7 + i / 61) % 59];
    sourceHandle = engine.CreateFile("\\Memory\\source.dat", true, source, false, false);
    source->Write(sourceHandle, text.data(), kSize);
    streamHandle = engine.CreateFile("\\Memory\\stream.bak", true, stream, false, false);
    targetHandle = engine.CreateFile("\\Memory\\target.dat", true, target, false, false);
  }
};

void BM_CopyToStream(benchmark::State& state) {
  TCopyFixture f;
  const auto level = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    f.stream->Seek(f.streamHandle, 0, vortaq::kSeekFromStart);
    f.engine.CopyToHandle(f.source, f.sourceHandle, f.stream, f.streamHandle, level, 0, nullptr, 0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_CopyToStream)->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

void BM_CopyFromStream(benchmark::State& state) {
  TCopyFixture f;
  const auto level = static_cast<std::uint8_t>(state.range(0));
  f.engine.CopyToHandle(f.source, f.sourceHandle, f.stream, f.streamHandle, level, 0, nullptr, 0);
  for (auto _ : state) {
    f.stream->Seek(f.streamHandle, 0, vortaq::kSeekFromStart);
    f.engine.CopyFromHandle(f.target, f.targetHandle, f.stream, f.streamHandle, kSize, 0, nullptr,
                            0);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_CopyFromStream)->Arg(0)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
VORTAQ_BENCHMARK_MAIN()
