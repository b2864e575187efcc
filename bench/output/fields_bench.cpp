// Speed of the number fields and of the XYZ writer, beside snprintf and
// std::to_chars measured in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "output/fields.hpp"
#include "output/fields_kernels.hpp"
#include "output/xyzwriter.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

namespace {

constexpr std::size_t kValues = 1 << 14;  // a power of two, cycled through

// Coordinates as a molecule in Angstrom has them: within +-50.
const std::vector<double>& coordinates() {
  static const std::vector<double> values = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(-50.0, 50.0);
    std::vector<double> v(kValues);
    for (double& x : v) x = d(rng);
    return v;
  }();
  return values;
}

void BM_FixedField(benchmark::State& state) {
  const auto& v = coordinates();
  char buf[16];
  std::size_t i = 0;
  for (auto _ : state) {
    vx::put_fixed12_6(buf, v[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FixedField);

// Eight fields at a time in each form this processor runs; the time is per
// group of eight, items per second count fields.
void BM_FixedEight(benchmark::State& state, vx::kernels::fields::Kernel form) {
  const auto& v = coordinates();
  alignas(64) char buf[8 * vx::kFixedSlot];
  std::size_t i = 0;
  for (auto _ : state) {
    form(v.data() + (i & (kValues - 1)), buf);
    i += 8;
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 8);
}
const int kRegisterEight = [] {
  for (const auto& f : vx::kernels::fields::variants()) {
    if (!f.runs()) continue;
    benchmark::RegisterBenchmark((std::string("BM_FixedEight/") + f.name).c_str(), BM_FixedEight,
                                 f.kernel);
  }
  return 0;
}();

void BM_FixedSnprintf(benchmark::State& state) {
  const auto& v = coordinates();
  char buf[400];
  std::size_t i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%12.6f", v[i++ & (kValues - 1)]);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FixedSnprintf);

void BM_FixedToChars(benchmark::State& state) {
  const auto& v = coordinates();
  char buf[400];
  std::size_t i = 0;
  for (auto _ : state) {
    auto r =
        std::to_chars(buf, buf + sizeof buf, v[i++ & (kValues - 1)], std::chars_format::fixed, 6);
    benchmark::DoNotOptimize(r.ptr);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FixedToChars);

void BM_IntField8(benchmark::State& state) {
  char buf[16];
  std::int32_t j = 0;
  for (auto _ : state) {
    vx::put_int(buf, ++j & 0xffffff, 8);
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IntField8);

// One 38-column coordinate line and its line feed, formed into a buffer.
void BM_CoordinateLine(benchmark::State& state) {
  const auto& v = coordinates();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    char* p = buf;
    p[0] = 'C';
    p[1] = ' ';
    p = vx::put_fixed12_6(p + 2, v[i & (kValues - 1)]);
    p = vx::put_fixed12_6(p, v[(i + 1) & (kValues - 1)]);
    p = vx::put_fixed12_6(p, v[(i + 2) & (kValues - 1)]);
    *p = '\n';
    i += 3;
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CoordinateLine);

void BM_CoordinateLineSnprintf(benchmark::State& state) {
  const auto& v = coordinates();
  char buf[1024];
  std::size_t i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, "%.2s%12.6f%12.6f%12.6f\n", "C ", v[i & (kValues - 1)],
                  v[(i + 1) & (kValues - 1)], v[(i + 2) & (kValues - 1)]);
    i += 3;
    benchmark::DoNotOptimize(buf);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CoordinateLineSnprintf);

// The whole writer, through unit 10's buffer, into /dev/null: 1000 atoms in
// 100 frames; the counter is the time per line written.
void BM_WriteXyzTraj(benchmark::State& state) {
  vx::store.reset();
  vx::store.natm = 1000;
  vx::store.nstep = 100;
  vx::store.allocate_atoms();
  vx::store.allocate_frames();
  for (std::size_t k = 0; k < vx::store.atoms(); ++k) vx::store.ATMNAME[k] = {'C', ' '};
  // Values of their own for every coordinate: repeated ones would let the
  // branch predictor learn the sequence.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-50.0, 50.0);
  for (std::size_t k = 0; k < vx::store.entries(); ++k) {
    vx::store.ATMX[k] = d(rng);
    vx::store.ATMY[k] = d(rng);
    vx::store.ATMZ[k] = d(rng);
  }
  vx::data_out.attach(::open("/dev/null", O_WRONLY), "/dev/null", true);
  for (auto _ : state) vx::writexyztraj();
  vx::data_out.close();
  const double lines = double(vx::store.nstep) * (2 + vx::store.natm);
  state.counters["per_line"] = benchmark::Counter(
      lines, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * std::int64_t(vx::store.nstep) *
                          (50 + 39 * std::int64_t(vx::store.natm)));
  vx::store.reset();
}
BENCHMARK(BM_WriteXyzTraj);

}  // namespace

BENCHMARK_MAIN();
