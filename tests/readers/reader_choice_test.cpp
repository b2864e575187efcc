// The choice of the reader from the typed input path.
#include <gtest/gtest.h>

#include <string>

#include "readers/fchreader.hpp"
#include "util/channel.hpp"

namespace vx {
namespace {

bool fch_reader_for(const std::string& line) {
  Text<200> INFILENAME;
  set_text(INFILENAME, line);
  return chooses_fch_reader(view(INFILENAME));
}

TEST(ReaderChoice, ByThePathAlone) {
  struct Case {
    std::string typed;
    bool fch;
  } cases[] = {
      {"run.fchk", true},
      {"run.fch", true},
      {"/data/x.fch.bak/run.log", true},
      {"run.fchx", true},
      {"   run.fch   ", true},
      {"RUN.FCHK", false},
      {"run.FCH", false},
      {"run.out", false},
      {"run.log", false},
      {"run.txt", false},
      {"run.fc h", false},
      {"", false},
      // Only the first 200 columns are searched.
      {std::string(196, 'a') + ".fch", true},
      {std::string(197, 'a') + ".fch", false},
  };
  for (const auto& c : cases) EXPECT_EQ(fch_reader_for(c.typed), c.fch) << c.typed;
}

}  // namespace
}  // namespace vx
