// Number conversion speed: a 16-column real field and a D-exponent token,
// beside std::from_chars and strtod on the equivalent E-form texts, a
// checkpoint's whole coordinate array read from a channel, and the atom line
// of a log's coordinate block, direct and by the token read.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "util/channel.hpp"
#include "util/coordline.hpp"
#include "util/coordline_kernels.hpp"
#include "util/fatal.hpp"
#include "util/fieldread.hpp"
#include "util/fieldread_kernels.hpp"
#include "util/numparse.hpp"
#include "util/tokenread.hpp"

namespace {

constexpr std::size_t kSamples = 1024;  // varied texts, so that no branch is learnt by heart

struct Texts {
  std::vector<std::string> fields;       // "-4.82488734E-01" in 16 columns (ES16.8)
  std::vector<std::string> d_tokens;     // "4.824887337107D-01"
  std::vector<std::string> e_tokens;     // the same with E
  std::vector<std::string> log_lines;    // an atom line of a step summary
  std::vector<std::string> coord_lines;  // " I=    1 X=  -7.993340209323D+00 Y= ..."
};

// A coordinate value as Gaussian writes it, 21 columns.
std::string d_field(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%21.12E", v);
  std::string s = buf;
  s[s.find('E')] = 'D';
  return s;
}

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
      std::snprintf(buf, sizeof buf, "%7d%11d%12d%16.6f%12.6f%12.6f", int(i % 100 + 1), 6, 0,
                    v(rng), v(rng), v(rng));
      t.log_lines.push_back(buf);
      std::snprintf(buf, sizeof buf, " I=%5d X=%s Y=%s Z=%s", int(i % 20 + 1),
                    d_field(v(rng)).c_str(), d_field(v(rng)).c_str(), d_field(v(rng) / 5).c_str());
      t.coord_lines.push_back(buf);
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
    vx::read_tokens(l[i++ % kSamples], {vx::Target::integer(center), vx::Target::integer(number),
                                        vx::Target::integer(type), vx::Target::real(x),
                                        vx::Target::real(y), vx::Target::real(z)});
    benchmark::DoNotOptimize(x);
  }
}

// The coordinate array of a checkpoint (five ES16.8 fields to a line, 1 MiB)
// read into three tables from a channel over a file in memory, the whole
// array in each iteration; `items` are values.
void read_array(benchmark::State& state,
                void (*read)(vx::InputChannel&, std::size_t, double*, double*, double*)) {
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> v(-9.99, 9.99);
  std::string text;
  const std::size_t n = 5 * ((1u << 20) / 81);
  char buf[32];
  for (std::size_t k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, "%16.8E", v(rng));
    text += buf;
    if (k % 5 == 4) text += '\n';
  }
  int fd = ::memfd_create("bench", 0);
  if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
  ::lseek(fd, 0, SEEK_SET);
  vx::InputChannel ch(vx::kUnitData);
  ch.attach(fd, "bench", true);
  std::vector<double> x(n / 3 + 1), y(n / 3 + 1), z(n / 3 + 1);
  for (auto _ : state) {
    ch.rewind();
    read(ch, n, x.data(), y.data(), z.data());
    benchmark::DoNotOptimize(x.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ReadRealArray(benchmark::State& state) { read_array(state, vx::read_real_fields); }

// The same through each line reader this processor runs.
void BM_ReadRealArrayWith(benchmark::State& state) {
  static const auto readers = vx::kernels::fieldread::variants();
  static std::size_t which;
  which = static_cast<std::size_t>(state.range(0));
  if (which >= readers.size() || !readers[which].runs()) {
    state.SkipWithError("reader not run here");
    return;
  }
  state.SetLabel(readers[which].name);
  read_array(state, [](vx::InputChannel& ch, std::size_t n, double* x, double* y, double* z) {
    vx::kernels::fieldread::read_real_fields(ch, n, x, y, z, readers[which].kernel);
  });
}

// The coordinate lines as the log reader takes them, from a channel over a
// file in memory of all of them, read again from the top when it is through.
class CoordinateFile {
 public:
  CoordinateFile() : ch_(vx::kUnitData) {
    std::string content;
    for (const auto& l : texts().coord_lines) content += l + "\n";
    const int fd = ::memfd_create("bench", 0);
    if (::write(fd, content.data(), content.size()) != ssize_t(content.size())) std::abort();
    ::lseek(fd, 0, SEEK_SET);
    ch_.attach(fd, "bench", true);
  }
  vx::InputChannel& next() {
    if (++n_ > kSamples) {
      ch_.rewind();
      n_ = 1;
    }
    return ch_;
  }

 private:
  vx::InputChannel ch_;
  std::size_t n_ = 0;
};

void BM_CoordinateLine_TokenRead(benchmark::State& state) {
  CoordinateFile f;
  vx::Text<80> s;
  double x, y, z;
  for (auto _ : state) {
    vx::read_tokens(f.next(), {vx::Target::text(s), vx::Target::text(s), vx::Target::text(s),
                               vx::Target::real(x), vx::Target::text(s), vx::Target::real(y),
                               vx::Target::text(s), vx::Target::real(z)});
    benchmark::DoNotOptimize(x);
  }
}

void BM_CoordinateLine_Read(benchmark::State& state) {
  CoordinateFile f;
  double x, y, z;
  for (auto _ : state) {
    vx::read_coordinate_line(f.next(), x, y, z);
    benchmark::DoNotOptimize(x);
  }
}

// The layout check and conversion alone, each implementation the processor has.
void BM_CoordinateLine_Parse(benchmark::State& state, vx::kernels::coordline::Kernel parse) {
  std::vector<std::string> lines = texts().coord_lines;
  for (auto& l : lines) l.resize(l.size() + 64, ' ');
  std::size_t i = 0;
  double v[3];
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse(lines[i++ % kSamples].data(), v));
    benchmark::DoNotOptimize(v);
  }
}

const int kParseBenchmarks = [] {
  for (const auto& p : vx::kernels::coordline::variants())
    if (p.runs())
      benchmark::RegisterBenchmark((std::string("BM_CoordinateLine_Parse/") + p.name).c_str(),
                                   BM_CoordinateLine_Parse, p.kernel);
  return 0;
}();

}  // namespace

BENCHMARK(BM_ReadRealArray);
BENCHMARK(BM_ReadRealArrayWith)->DenseRange(0, 1);
BENCHMARK(BM_RealField);
BENCHMARK(BM_RealField_FromChars);
BENCHMARK(BM_DToken);
BENCHMARK(BM_DToken_FromCharsOfEForm);
BENCHMARK(BM_DToken_StrtodOfEForm);
BENCHMARK(BM_TokenReadAtomLine);
BENCHMARK(BM_CoordinateLine_TokenRead);
BENCHMARK(BM_CoordinateLine_Read);
