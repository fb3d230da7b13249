// Clients run at once, each on a thread of its own, for a given time:
// operations per second over all of them, the 99th-percentile latency of
// one operation and the operations that threw. The server benchmarks
// measure their mixes with it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace vortaq::bench {

struct TClientFigures {
  double perSecond = 0;
  double p99Micros = 0;
  std::int64_t failures = 0;
};

// Operation(Client, Random) is one operation of client Client (0 ..
// Clients - 1); Random is that client's own generator, seeded by its number.
template <class TOperation>
TClientFigures RunClientThreads(std::size_t Clients, double Seconds, TOperation&& Operation) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> latencies(Clients);
  std::atomic<std::int64_t> failures{0};
  std::atomic<bool> go{false};
  const auto length =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(Seconds));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < Clients; ++i) {
    threads.emplace_back([&, i] {
      std::mt19937 random(static_cast<unsigned>(i + 1));
      while (!go) std::this_thread::yield();
      const auto end = Clock::now() + length;
      while (Clock::now() < end) {
        const auto start = Clock::now();
        try {
          Operation(i, random);
        } catch (...) {
          ++failures;
        }
        latencies[i].push_back(
            std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      }
    });
  }
  const auto start = Clock::now();
  go = true;
  for (std::thread& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  TClientFigures r;
  r.failures = failures;
  if (all.empty()) return r;
  std::sort(all.begin(), all.end());
  r.perSecond = static_cast<double>(all.size()) / elapsed;
  r.p99Micros = all[std::min(all.size() - 1,
                             static_cast<std::size_t>(static_cast<double>(all.size()) * 0.99))];
  return r;
}

}  // namespace vortaq::bench
