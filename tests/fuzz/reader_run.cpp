// End-to-end reader runs for the fuzz targets (see reader_run.hpp).
#include "reader_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "output/xyzwriter.hpp"
#include "readers/dialogue.hpp"
#include "readers/logreader.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"

// The store's tables, and every new[], are refused here beyond 256 MiB, as a
// machine short of memory would: a count that lies then ends in error 41
// wherever the machine runs, instead of inside the sanitizer's allocator
// (which reports and aborts rather than throw) or in the minutes it takes to
// poison the shadow of many gigabytes.
namespace {
constexpr std::size_t kAllocationLimit = std::size_t(256) << 20;
}  // namespace

void* operator new[](std::size_t n) {
  if (n <= kAllocationLimit) {
    if (void* p = std::malloc(n ? n : 1)) return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return n <= kAllocationLimit ? std::malloc(n ? n : 1) : nullptr;
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vx::fuzz {

namespace {

// Answers to the trajectory question (and the ENTER of a stop), including
// the awkward ones: a fraction, a word, nothing at all. Sixteen, so that the
// digits '0' to '9' at the head of a seed pick the first ten.
// clang-format off
constexpr std::string_view kAnswers[16] = {
    "2\n\n", "1\n\n", "3\n\n", "0\n\n", "-1\n\n", "2.5\n\n", "\n\n2\n\n", "99999999\n\n",
    "x\n", "", "2,\n", "/\n\n", "2147483647\n\n", "-2147483648\n\n", "2", "7\n",
};
// clang-format on

int dev_null() {
  static int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

// What the reader left must be what the writer can use: every table there
// for its count.
void check_store() {
  if (store.atoms() > 0 && (!store.ATMIDX || !store.ATMNAME)) fault("atom tables missing");
  if (store.entries() > 0 && (!store.ATMX || !store.ATMY || !store.ATMZ)) {
    fault("coordinate tables missing");
  }
}

std::size_t count_lines(int fd) {
  std::size_t lines = 0;
  char buf[65536];
  ::lseek(fd, 0, SEEK_SET);
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  }
  return lines;
}

void convert_and_write() {
  store.derive_symbols();
  store.convert_to_angstrom();
  int out = memfd_with("");
  int keep = ::dup(out);
  data_out.attach(out, "fuzz xyz", true);
  writexyztraj();
  data_out.close();
  const std::size_t want = store.frames() * (2 + store.atoms());
  const std::size_t got = count_lines(keep);
  ::close(keep);
  if (got != want) {
    fault("the XYZ file has " + std::to_string(got) + " lines, not " + std::to_string(want));
  }
}

}  // namespace

int run_reader(const std::uint8_t* data, std::size_t size, void (*reader)(), bool may_stop) {
  Bytes in(data, size);
  const std::string_view answers = kAnswers[in.take() % 16];
  const int file = memfd_with(in.rest());

  console_out.attach(dev_null(), "/dev/null", false);
  console_in.attach(memfd_with(answers), "fuzz console", true);
  console_in.flush_before_read(&console_out);
  store.reset();
  detail::store_table_limit = kAllocationLimit;
  try {
    open_input(data_in, fd_path(file));
    reader();
    check_store();
    data_in.close();
    convert_and_write();
  } catch (const FatalError& e) {
    expect_error(e, {24, 41, 59, 64, 98, 179}, {kUnitData, kUnitConsoleIn, kUnitStretch});
  } catch (const NormalEnd&) {
    if (!may_stop) fault("orderly stop from a reader that has none");
  }
  close_all_quietly();
  console_in.close();
  ::close(file);
  store.reset();
  return 0;
}

namespace {

struct Outcome {
  int error = 0;
  std::int32_t natm = 0, nstep = 0;
  std::vector<std::int32_t> numbers;
  std::vector<double> xyz;
};

// The summaries handed over, which must come once for each frame in turn.
class CountingSink final : public StepSink {
 public:
  explicit CountingSink(const TrajectoryStore& s) : store_(s) {}
  void step(std::size_t frame, std::size_t frames, const StepData& d) override {
    if (frame != calls_ || frame >= frames) fault("a step summary out of turn");
    if (!d.forces.empty() && d.forces.size() != 3 * store_.atoms()) fault("forces of another size");
    if (!d.mw_velocities.empty() && d.mw_velocities.size() != 3 * store_.atoms())
      fault("velocities of another size");
    ++calls_;
  }
  std::size_t calls() const { return calls_; }

 private:
  const TrajectoryStore& store_;
  std::size_t calls_ = 0;
};

Outcome read_log_once(std::string_view answers, int file, bool with_sink, LogTail* tail = nullptr) {
  InputChannel console(kUnitConsoleIn, std::size_t(1) << 16, 0);
  OutputChannel quiet(kUnitConsoleOut, std::size_t(1) << 16);
  console.attach(memfd_with(answers), "fuzz console", true);
  quiet.attach(dev_null(), "/dev/null", false);
  console.flush_before_read(&quiet);
  ConsoleDialogue dialogue(console, quiet);
  InputChannel in(kUnitData);
  TrajectoryStore s;
  CountingSink sink(s);
  Outcome o;
  try {
    open_input(in, fd_path(file));
    read_log(in, s, dialogue, with_sink ? &sink : nullptr, tail);
    in.close();
    if (with_sink && sink.calls() != s.frames()) fault("a frame without its step summary");
    o.natm = s.natm;
    o.nstep = s.nstep;
    o.numbers.assign(s.ATMIDX.get(), s.ATMIDX.get() + s.atoms());
    o.xyz.assign(s.ATMX.get(), s.ATMX.get() + 3 * s.entries());
  } catch (const FatalError& e) {
    o.error = e.number;
  }
  quiet.close_quietly();
  console.close_quietly();
  return o;
}

}  // namespace

namespace {

// Frames [first, first + count) of an outcome's coordinates, axis by axis.
std::vector<double> frames_of(const Outcome& o, std::size_t first, std::size_t count) {
  const std::size_t natm = static_cast<std::size_t>(o.natm);
  const std::size_t entries = natm * static_cast<std::size_t>(o.nstep);
  std::vector<double> v;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    const double* a = o.xyz.data() + axis * entries + first * natm;
    v.insert(v.end(), a, a + count * natm);
  }
  return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The read of a log still being written, on the whole file and on a head of
// it that then grows to the whole: a whole log reads as the program reads
// it (its last step left out at most, where nothing follows its block), a
// damage before the end is the program's error, and the head's read and
// the read that goes on from it give the whole file's frames.
void compare_tail(std::string_view answers, std::string_view content, const Outcome& plain) {
  const int file = memfd_with(content);
  LogTail whole_tail;
  const Outcome whole = read_log_once(answers, file, true, &whole_tail);
  // A last line without its line feed is still being written: the program
  // may fail on it where a read of a log still being written waits for it.
  const bool ends_unterminated = !content.empty() && content.back() != '\n';
  if (plain.error == 0) {
    const std::size_t n = static_cast<std::size_t>(plain.nstep);
    const std::size_t k = static_cast<std::size_t>(whole.nstep);
    if (whole.error != 0 || !(k == n || k + 1 == n) ||
        !same_bits(frames_of(whole, 0, k), frames_of(plain, 0, k)))
      fault("a log read as still being written gives other frames than the program's: " +
            std::to_string(k) + " steps (error " + std::to_string(whole.error) + ") against " +
            std::to_string(n));
  } else if (plain.error != 24 && plain.error != 41 && whole.error != plain.error &&
             !ends_unterminated) {
    fault("a log read as still being written ends otherwise than the program's read: " +
          std::to_string(whole.error) + " against " + std::to_string(plain.error));
  }
  // A head of the file cut at a point of its own.
  std::uint64_t h = 1469598103934665603u;
  for (const char c : content) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211u;
  const std::size_t cut = content.empty() ? 0 : h % (content.size() + 1);
  const int head_file = memfd_with(content.substr(0, cut));
  LogTail head_tail;
  const Outcome head = read_log_once(answers, head_file, true, &head_tail);
  ::close(head_file);
  if (whole.error == 0 && head.error == 0 && head_tail.trajectory == whole_tail.trajectory &&
      head.natm == whole.natm && head_tail.resume) {
    LogTail more;
    more.resume = head_tail.resume;
    const Outcome rest = read_log_once(answers, file, true, &more);
    const std::size_t kh = static_cast<std::size_t>(head.nstep);
    if (rest.error != 0 ||
        kh + static_cast<std::size_t>(rest.nstep) != static_cast<std::size_t>(whole.nstep) ||
        !same_bits(frames_of(head, 0, kh), frames_of(whole, 0, kh)) ||
        !same_bits(frames_of(rest, 0, static_cast<std::size_t>(rest.nstep)),
                   frames_of(whole, kh, static_cast<std::size_t>(rest.nstep))))
      fault("a log read as it grows gives other frames than its whole read: " + std::to_string(kh) +
            " + " + std::to_string(rest.nstep) + " steps (error " + std::to_string(rest.error) +
            ") against " + std::to_string(whole.nstep));
  }
  ::close(file);
}

}  // namespace

void compare_step_sink(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  const std::string_view answers = kAnswers[in.take() % 16];
  const int file = memfd_with(in.rest());
  detail::store_table_limit = kAllocationLimit;
  const Outcome plain = read_log_once(answers, file, false);
  const Outcome with_sink = read_log_once(answers, file, true);
  ::close(file);
  // NaN coordinates compare unequal: their bits are compared instead.
  const bool same = plain.error == with_sink.error && plain.natm == with_sink.natm &&
                    plain.nstep == with_sink.nstep && plain.numbers == with_sink.numbers &&
                    plain.xyz.size() == with_sink.xyz.size() &&
                    (plain.xyz.empty() || std::memcmp(plain.xyz.data(), with_sink.xyz.data(),
                                                      plain.xyz.size() * sizeof(double)) == 0);
  if (!same)
    fault("the step sink changes the read: error " + std::to_string(plain.error) + " against " +
          std::to_string(with_sink.error) + ", " + std::to_string(plain.nstep) + " steps against " +
          std::to_string(with_sink.nstep));
  compare_tail(answers, in.rest(), plain);
}

}  // namespace vx::fuzz
