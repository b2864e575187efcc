// The XYZ writer: whole files compared byte for byte.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../util/temp_channel.hpp"
#include "output/xyzwriter.hpp"
#include "platform/os.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

namespace vx {
namespace {

struct Atom {
  const char* name;
  double x, y, z;
};

// Fills the store with natm atoms and nstep frames; `frames` holds the atoms
// frame by frame (the names of the first frame are the ones kept).
void fill_store(std::int32_t natm, std::int32_t nstep, const std::vector<Atom>& frames = {}) {
  store.reset();
  store.natm = natm;
  store.nstep = nstep;
  store.allocate_atoms();
  store.allocate_frames();
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (k < store.atoms()) store.ATMNAME[k] = Symbol{frames[k].name[0], frames[k].name[1]};
    store.ATMX[k] = frames[k].x;
    store.ATMY[k] = frames[k].y;
    store.ATMZ[k] = frames[k].z;
  }
}

// Runs the writer on a temporary file and returns what it holds. With
// `pad`, that many bytes ('.') stand in unit 10's buffer before the writer
// starts, so that its lines meet the buffer's end where a test wants them.
std::string write_to_file(std::size_t pad = 0) {
  const std::string name = testing::temp_path("vx_xyz_");
  os::Opened f = os::open_replacing(name);
  EXPECT_NE(f.handle, os::kNoHandle) << name;
  data_out.attach(f.handle, name, true);
  if (pad > 0) {
    char* p = data_out.reserve(pad);
    std::memset(p, '.', pad);
    data_out.commit(p + pad);
  }
  writexyztraj();
  data_out.close();
  std::ostringstream content;
  content << std::ifstream(name, std::ios::binary).rdbuf();
  std::error_code ec;
  std::filesystem::remove(name, ec);
  return content.str();
}

#ifndef _WIN32  // (a POSIX pipe)
// Runs the writer into a pipe drained by a thread that keeps only the byte
// count and the last bytes, for outputs too big to keep.
struct Drained {
  std::uint64_t bytes = 0;
  std::string tail;
};
Drained write_drained(std::size_t keep) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  Drained d;
  std::thread reader([&] {
    std::vector<char> buf(1 << 16);
    for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) {
      d.bytes += std::uint64_t(n);
      d.tail.append(buf.data(), std::size_t(n));
      if (d.tail.size() > 2 * keep + buf.size()) d.tail.erase(0, d.tail.size() - keep);
    }
  });
  data_out.attach(fds[1], "pipe", true);
  writexyztraj();
  data_out.close();
  reader.join();
  ::close(fds[0]);
  if (d.tail.size() > keep) d.tail.erase(0, d.tail.size() - keep);
  return d;
}
#endif

TEST(XyzWriter, WaterInTwoFrames) {
  fill_store(3, 2,
             {
                 {"O ", 0.0, 0.0, 0.1192623},
                 {"H ", 0.0, 0.7632990, -0.4770493},
                 {"H ", 0.0, -0.7632990, -0.4770493},
                 {"O ", 0.0012, -0.0000004, 0.1201507},
                 {"H ", -0.0, 0.7705313, -0.4806271},
                 {"H ", 0.0, -0.7698876, -0.4802009},
             });
  const std::string expected =
      "           3\n"
      " Created by Veltranix, frame       1\n"
      "O     0.000000    0.000000    0.119262\n"
      "H     0.000000    0.763299   -0.477049\n"
      "H     0.000000   -0.763299   -0.477049\n"
      "           3\n"
      " Created by Veltranix, frame       2\n"
      "O     0.001200   -0.000000    0.120151\n"
      "H     0.000000    0.770531   -0.480627\n"
      "H     0.000000   -0.769888   -0.480201\n";
  ASSERT_EQ(expected.size(), 334u);
  EXPECT_EQ(write_to_file(), expected);
}

// Unit 10's buffer holds a megabyte, and its size is fixed; the buffer is
// first filled up to `room` bytes before its end, for each room from none up
// to past the second atom line, so that the header, whose 50 bytes are
// reserved at once, and the atom lines, each formed with scratch bytes
// behind its line feed, meet the buffer's end at every offset. An atom line's
// reservation short of those scratch bytes writes past the buffer's end
// where a line ends at it or up to three bytes before it, which the
// sanitizer preset reports.
TEST(XyzWriter, LinesAtTheEndOfTheBuffer) {
  fill_store(3, 1,
             {
                 {"Cl", 12345.678901, 100000.0, -9999.9999994},
                 {"H ", 0.0, 0.7632990, -0.4770493},
                 {"??", -1234.5, 1.23456789, 99999.9999994},
             });
  const std::string expected =
      "           3\n"
      " Created by Veltranix, frame       1\n"
      "Cl12345.678901************-9999.999999\n"
      "H     0.000000    0.763299   -0.477049\n"
      "?\?-1234.500000    1.23456899999.999999\n";
  ASSERT_EQ(write_to_file(), expected);
  const std::size_t capacity = OutputChannel::kDefaultCapacity;
  for (std::size_t room = 0; room <= 50 + 2 * 39 + 4; ++room) {
    const std::string out = write_to_file(capacity - room);
    ASSERT_EQ(out.size(), capacity - room + expected.size()) << "room " << room;
    EXPECT_EQ(out.find_first_not_of('.'), capacity - room) << "room " << room;
    EXPECT_TRUE(out.compare(capacity - room, std::string::npos, expected) == 0)
        << "room " << room << ":\n"
        << out.substr(capacity - room);
  }
}

TEST(XyzWriter, SymbolsAndWideValuesKeepTheColumns) {
  fill_store(3, 1,
             {
                 {"Cl", 12345.678901, 100000.0, -9999.9999994},
                 {"Bq", -9999.9999996, 0.0078125, 0.0234375},
                 {"??", -1234.5, 1.23456789, 99999.9999994},
             });
  EXPECT_EQ(write_to_file(),
            "           3\n"
            " Created by Veltranix, frame       1\n"
            "Cl12345.678901************-9999.999999\n"
            "Bq************    0.007812    0.023438\n"
            "?\?-1234.500000    1.23456899999.999999\n");
}

TEST(XyzWriter, FrameTen) {
  std::vector<Atom> atoms;
  for (int j = 1; j <= 10; ++j) atoms.push_back({"H ", double(j), 0.5, -0.5});
  fill_store(1, 10, atoms);
  std::string out = write_to_file();
  ASSERT_EQ(out.size(), 10u * (50 + 39));
  EXPECT_EQ(out.substr(9 * 89),
            "           1\n"
            " Created by Veltranix, frame      10\n"
            "H    10.000000    0.500000   -0.500000\n");
}

#ifndef _WIN32
TEST(XyzWriter, FrameNumbersUpTo12345678) {
  fill_store(0, 12345678);
  Drained d = write_drained(100);
  EXPECT_EQ(d.bytes, 50u * 12345678);
  EXPECT_EQ(d.tail.substr(d.tail.size() - 50),
            "           0\n"
            " Created by Veltranix, frame12345678\n");
}
#endif

TEST(XyzWriter, NoAtomsGivesOnlyTheHeaderLines) {
  fill_store(0, 2);
  EXPECT_EQ(write_to_file(),
            "           0\n"
            " Created by Veltranix, frame       1\n"
            "           0\n"
            " Created by Veltranix, frame       2\n");
}

TEST(XyzWriter, NoStepsGivesAnEmptyFile) {
  for (std::int32_t nstep : {0, -3}) {
    fill_store(2, nstep);
    EXPECT_EQ(write_to_file(), "") << nstep;
  }
}

}  // namespace
}  // namespace vx
