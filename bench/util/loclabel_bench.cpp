// Label search speed over generated 1 GiB logs, beside `cat FILE > /dev/null`
// and `grep -c LABEL FILE | cat` timed in the same run (page cache warm).
// Usage: bench_loclabel [size in MiB, default 1024]. The files go under /tmp
// and are deleted at the end.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/loclabel.hpp"

namespace {

const char* kLabel = "Summary information for step";

// Lines in the manner of a Gaussian log: words that share letters with the
// label ("Summary of ...", "step") and many numbers, 20 to 80 columns.
std::string log_chunk(bool with_labels, std::mt19937& rng) {
  static const char* words[] = {
      " SCF Done:  E(RB3LYP) =",
      " Standard orientation:",
      " Summary of Natural Population Analysis:",
      " Rotational constants (GHZ):",
      " Center     Atomic      Atomic             Coordinates (Angstroms)",
      " ---------------------------------------------------------------------",
      " Cartesian coordinates: (bohr)",
      " Input for step",
      " MW cartesian velocity:",
      " Time (fs)",
      " Mulliken charges:",
      " Leave Link  202 at"};
  std::string s;
  char buf[128];
  for (int line = 1; s.size() < (std::size_t(4) << 20); ++line) {
    if (with_labels && line % 300 == 0) {
      std::snprintf(buf, sizeof buf, " %s %8d\n", kLabel, line / 300);
      s += buf;
      continue;
    }
    if (rng() % 3 == 0) {
      s += words[rng() % (sizeof words / sizeof *words)];
      s += '\n';
    } else {
      std::snprintf(buf, sizeof buf, "%7u%11u%12u%16.6f%12.6f%12.6f\n", unsigned(rng() % 60 + 1),
                    unsigned(rng() % 18 + 1), 0u, (rng() % 20000) / 1000.0 - 10,
                    (rng() % 20000) / 1000.0 - 10, (rng() % 20000) / 1000.0 - 10);
      s += buf;
    }
  }
  return s;
}

void write_file(const std::string& path, bool with_labels, std::size_t mib) {
  std::mt19937 rng(with_labels ? 2 : 1);
  std::string chunk = log_chunk(with_labels, rng);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (std::size_t done = 0; done < (mib << 20); done += chunk.size())
    std::fwrite(chunk.data(), 1, chunk.size(), f);
  std::fclose(f);
}

template <class F>
double seconds(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", cmd.c_str());
}

long search_all(const std::string& path) {
  vx::InputChannel ch(vx::kUnitData);
  ch.attach(::open(path.c_str(), O_RDONLY), path, true);
  long hits = 0;
  int found = 0;
  vx::util::loclabel(ch, kLabel, &found);
  while (found) {
    ++hits;
    ch.skip_record();
    vx::util::loclabel(ch, kLabel, &found, 0);
  }
  return hits;
}

// Step by step as the log reader goes: each step summary, then the first
// coordinate block before the next summary, if any.
long walk_steps(const std::string& path) {
  vx::InputChannel ch(vx::kUnitData);
  ch.attach(::open(path.c_str(), O_RDONLY), path, true);
  long blocks = 0;
  int found = 0;
  vx::util::loclabel(ch, kLabel, &found);
  while (found) {
    ch.skip_record();
    if (vx::util::loclabel_before(ch, " Cartesian coordinates:", kLabel)) {
      ++blocks;
      ch.skip_record();
    }
    vx::util::loclabel(ch, kLabel, &found, 0);
  }
  return blocks;
}

// The same pass with glibc memmem over 1 MiB reads, for reference (hits that
// straddle two reads are missed; it is only the speed that counts here).
long memmem_all(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  static char buf[1 << 20];
  long hits = 0;
  const std::size_t len = std::strlen(kLabel);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
    const char* p = buf;
    const char* end = buf + n;
    while (const void* h = ::memmem(p, static_cast<std::size_t>(end - p), kLabel, len)) {
      ++hits;
      p = static_cast<const char*>(h) + len;
    }
  }
  ::close(fd);
  return hits;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const std::string none = "/tmp/vx_bench_nolabel.log";
  const std::string some = "/tmp/vx_bench_labels.log";
  write_file(none, false, mib);
  write_file(some, true, mib);
  for (const auto& path : {none, some}) {
    shell("cat " + path + " > /dev/null");  // page cache warm
    std::printf("%s (%zu MiB)\n", path.c_str(), mib);
    // Rounds of all four, each keeping its best time, so that a burst of load
    // from elsewhere on the machine does not fall on one of them only.
    double cat = 1e9, grep = 1e9, mm = 1e9, loc = 1e9, walk = 1e9;
    long hits = 0, mm_hits = 0, blocks = 0;
    for (int round = 0; round < 7; ++round) {
      cat = std::min(cat, seconds([&] { shell("cat " + path + " > /dev/null"); }));
      grep =
          std::min(grep, seconds([&] {
                     shell(std::string("grep -c '") + kLabel + "' " + path + " | cat > /dev/null");
                   }));
      mm = std::min(mm, seconds([&] { mm_hits = memmem_all(path); }));
      loc = std::min(loc, seconds([&] { hits = search_all(path); }));
      if (path == some) walk = std::min(walk, seconds([&] { blocks = walk_steps(path); }));
    }
    std::printf("  cat > /dev/null      %6.3f s\n", cat);
    std::printf("  grep -c | cat        %6.3f s  (%.2f x cat)\n", grep, grep / cat);
    std::printf("  glibc memmem pass    %6.3f s  (%.2f x cat, %ld hits)\n", mm, mm / cat, mm_hits);
    std::printf("  loclabel, all hits   %6.3f s  (%.2f x cat, %ld hits)\n", loc, loc / cat, hits);
    if (path == some)
      std::printf("  step walk with loclabel_before %6.3f s  (%.2f x cat, %ld blocks)\n", walk,
                  walk / cat, blocks);
  }
  if (std::getenv("VX_KEEP")) return 0;
  ::unlink(none.c_str());
  ::unlink(some.c_str());
}
