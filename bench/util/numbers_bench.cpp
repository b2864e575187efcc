// Number conversion speed: a 16-column real field and a D-exponent token,
// beside std::from_chars and strtod on the equivalent E-form texts.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "util/fieldread.hpp"
#include "util/numparse.hpp"
#include "util/tokenread.hpp"

namespace {

constexpr std::size_t kSamples = 1024;  // varied texts, so that no branch is learnt by heart

struct Texts {
  std::vector<std::string> fields;     // "-4.82488734E-01" in 16 columns (ES16.8)
  std::vector<std::string> d_tokens;   // "4.824887337107D-01"
  std::vector<std::string> e_tokens;   // the same with E
  std::vector<std::string> log_lines;  // an atom line of a step summary
};

const Texts& texts() {
  static const Texts t = [] {
    Texts t;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> v(-9.99, 9.99);
    std::uniform_int_distribution<int> e(-3, 3);
    char buf[128];
    for (std::size_t i = 0; i < kSamples; ++i) {
      double x = v(rng);
      for (int k = e(rng); k > 0; --k) x *= 10;
      std::snprintf(buf, sizeof buf, "%16.8E", x);
      t.fields.push_back(buf);
      std::snprintf(buf, sizeof buf, "%.12E", v(rng) / 10);
      t.e_tokens.push_back(buf);
      std::string d = buf;
      d[d.find('E')] = 'D';
      t.d_tokens.push_back(d);
      std::snprintf(buf, sizeof buf, "%7d%11d%12d%16.6f%12.6f%12.6f", int(i % 100 + 1), 6, 0, v(rng),
                    v(rng), v(rng));
      t.log_lines.push_back(buf);
    }
    return t;
  }();
  return t;
}

void BM_RealField(benchmark::State& state) {
  const auto& f = texts().fields;
  std::size_t i = 0;
  for (auto _ : state) {
    double v;
    benchmark::DoNotOptimize(vx::parse_real_field(f[i++ % kSamples], 8, 1, v));
    benchmark::DoNotOptimize(v);
  }
}

void BM_RealField_FromChars(benchmark::State& state) {
  std::vector<std::string> trimmed;
  for (const auto& s : texts().fields) trimmed.push_back(s.substr(s.find_first_not_of(' ')));
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& s = trimmed[i++ % kSamples];
    double v;
    benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
    benchmark::DoNotOptimize(v);
  }
}

void BM_DToken(benchmark::State& state) {
  const auto& t = texts().d_tokens;
  std::size_t i = 0;
  for (auto _ : state) {
    double v;
    benchmark::DoNotOptimize(vx::parse_real_token(t[i++ % kSamples], v));
    benchmark::DoNotOptimize(v);
  }
}

void BM_DToken_FromCharsOfEForm(benchmark::State& state) {
  const auto& t = texts().e_tokens;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& s = t[i++ % kSamples];
    double v;
    benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), v));
    benchmark::DoNotOptimize(v);
  }
}

void BM_DToken_StrtodOfEForm(benchmark::State& state) {
  const auto& t = texts().e_tokens;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(t[i++ % kSamples].c_str(), nullptr));
}

// A whole token read of a step summary's atom line from a text stretch: three
// integers and three reals.
void BM_TokenReadAtomLine(benchmark::State& state) {
  const auto& l = texts().log_lines;
  std::size_t i = 0;
  std::int32_t center, number, type;
  double x, y, z;
  for (auto _ : state) {
    vx::read_tokens(l[i++ % kSamples],
                    {vx::Target::integer(center), vx::Target::integer(number),
                     vx::Target::integer(type), vx::Target::real(x), vx::Target::real(y),
                     vx::Target::real(z)});
    benchmark::DoNotOptimize(x);
  }
}

}  // namespace

BENCHMARK(BM_RealField);
BENCHMARK(BM_RealField_FromChars);
BENCHMARK(BM_DToken);
BENCHMARK(BM_DToken_FromCharsOfEForm);
BENCHMARK(BM_DToken_StrtodOfEForm);
BENCHMARK(BM_TokenReadAtomLine);
