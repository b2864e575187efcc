// The fatal I/O error's diagnostic: every error number the program raises,
// with the description it must show, written out here.
#include "util/fatal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Each row is checked twice, first for the bare description and then for the whole line built
// around it, so a failure shows which of the two changed.
TEST(Diagnostic, EveryErrorNumberWithItsDescription) {
  struct Case {
    int number;
    const char* description;
    // Whether the line must end with the unit and file; false for 41 and 179, the two allocation
    // errors raised without a channel.
    bool has_channel;
  } cases[] = {
      {9, "permission to access file denied", true},
      {24, "end-of-file during read", true},
      {29, "file not found", true},
      {30, "open failure", true},
      {38, "error during write", true},
      {39, "error during read", true},
      {41, "insufficient virtual memory", false},
      {42, "no such device", true},
      {43, "file name specification error", true},
      {47, "write to READONLY file", true},
      {59, "list-directed I/O syntax error", true},
      {64, "input conversion error", true},
      {98, "cannot allocate memory for the file buffer - out of memory", true},
      {179, "Cannot allocate array - overflow on array size calculation.", false},
  };
  for (const auto& c : cases) {
    const auto number = static_cast<ErrorNumber>(c.number);
    EXPECT_EQ(error_description(number), c.description) << c.number;
    const std::string head =
        "veltranix: severe (" + std::to_string(c.number) + "): " + c.description;
    // Unit 10 and the path are passed for every row, so the rows without a channel prove that the
    // flag alone drops the ending.
    EXPECT_EQ(diagnostic_line(FatalError{number, c.has_channel, 10, "/w/in.log"}),
              c.has_channel ? head + ", unit 10, file /w/in.log" : head)
        << c.number;
  }
  // A negative unit keeps its sign, and the named constant is tied to number 24.
  EXPECT_EQ(diagnostic_line(FatalError{kEndOfFile, true, -4, "stdin"}),
            "veltranix: severe (24): end-of-file during read, unit -4, file stdin");
}

}  // namespace
}  // namespace vx
