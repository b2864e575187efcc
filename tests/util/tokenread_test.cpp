// Token read: separators, null values, repeats, quoted texts, number forms and
// the errors 59, 64 and 24, from a file, the console and a text stretch.
#include "util/tokenread.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "temp_channel.hpp"
#include "util/tokenread_kernels.hpp"
#include "variants.hpp"

namespace vx {
namespace {

using vx::testing::fatal_of;
using vx::testing::TempChannel;

// Targets described by letters: i integer (starts at -7), r real (starts at
// -7.5), t a text of 4 columns (starts as "init"), T, U and W texts of 12, 20
// and 80 columns.
struct Targets {
  explicit Targets(const std::string& kinds) : kinds(kinds) {
    for (char k : kinds) {
      ints.push_back(-7);
      reals.push_back(-7.5);
      std::string text = "init";
      text.resize(k == 'W' ? 80 : k == 'U' ? 20 : k == 'T' ? 12 : 4, ' ');
      texts.push_back(text);
    }
    for (std::size_t n = 0; n < kinds.size(); ++n) {
      switch (kinds[n]) {
        case 'i': list.push_back(Target::integer(ints[n])); break;
        case 'r': list.push_back(Target::real(reals[n])); break;
        default: list.push_back(Target::text(texts[n].data(), texts[n].size())); break;
      }
    }
  }
  // "5 -7 [ab  ] 0.25": the values after the read.
  std::string shown() const {
    std::string s;
    for (std::size_t n = 0; n < kinds.size(); ++n) {
      if (n) s += ' ';
      char buf[40];
      switch (kinds[n]) {
        case 'i': s += std::to_string(ints[n]); break;
        case 'r':
          std::snprintf(buf, sizeof buf, "%.17g", reals[n]);
          s += buf;
          break;
        default: s += "[" + texts[n] + "]"; break;
      }
    }
    return s;
  }
  std::string kinds;
  std::vector<std::int32_t> ints;
  std::vector<double> reals;
  std::vector<std::string> texts;
  std::vector<Target> list;
};

using Read = isa::Variant<kernels::tokenread::Kernel>;

// Each test of the token read runs once for every variant of the whole read;
// the portable one, which every build has, is the reference.
class TokenReads : public vx::testing::EachVariant<kernels::tokenread::Kernel> {};
VX_FOR_EACH_VARIANT(TokenReads, kernels::tokenread::variants());
const Read& portable_read() { return kernels::tokenread::variants().back(); }

// A token read through the list of targets by `read`, over the channel, or
// over the stretch when `ch` is null. With `general`, the channel read goes
// without its shortcut for plain lines.
void read_list(const Read& read, InputChannel* ch, std::string_view stretch,
               const std::vector<Target>& t, bool general = false) {
  read.kernel(ch, stretch, t.data(), t.size(), ch && !general);
}

TEST_P(TokenReads, Values) {
  const Read& r = variant();
  struct Case {
    const char* input;
    const char* kinds;
    const char* values;
  } cases[] = {
      {"\n   \n\t\n  5\n", "i", "5"},
      {"1 2\n", "i", "1"},
      {"1 2\n", "ii", "1 2"},
      {"1\n\n2\n", "ii", "1 2"},
      {"1\t2\n", "ii", "1 2"},
      {"/\n", "i", "-7"},
      {"1 / 2\n", "ii", "1 -7"},
      {"1/2\n", "ii", "1 -7"},
      {",,\n", "i", "-7"},
      {",5\n", "ii", "-7 5"},
      {"3,,4\n", "iii", "3 -7 4"},
      {"3 , , 4\n", "iii", "3 -7 4"},
      {"3,4,\n5\n", "iii", "3 4 5"},
      {"1,\n,2\n", "iii", "1 -7 2"},
      {"1\n,2\n", "ii", "1 2"},
      {"2*7 1\n", "iii", "7 7 1"},
      {"2* 1\n", "iii", "-7 -7 1"},
      {"3*\n", "ii", "-7 -7"},
      {"2*1.5\n", "ir", "1 1.5"},
      {"2.7\n", "i", "2"},
      {"-2.7\n", "i", "-2"},
      {"4.824887337107D-01\n", "r", "0.4824887337107"},
      {"x= 5 y= 4.824887337107D-01\n", "tttr", "[x=  ] [5   ] [y=  ] 0.4824887337107"},
      {"abcdefgh\n", "t", "[abcd]"},
      {"'a b,c/d' x\n", "T", "[a b,c/d     ]"},
      {"'it''s'\n", "T", "[it's        ]"},
      {"\"say \"\"hi\"\"\"\n", "T", "[say \"hi\"    ]"},
      {"\"it's\"\n", "T", "[it's        ]"},
      {"''\n", "t", "[    ]"},
      {"2*'ab'\n", "tt", "[ab  ] [ab  ]"},
      {"'ab\ncd'\n", "T", "[abcd        ]"},
      // A quoted text longer than its target is cut, its doubled quotes
      // counted once, and the read goes on behind its closing quote; copies
      // of one text keep what the widest of their targets holds.
      {"'abcd''efghijklmno''p' 5\n", "Ti", "[abcd'efghijk] 5"},
      {"'abcdefghijklmnopq\nrstuvwxyz'\n5\n", "ti", "[abcd] 5"},
      {"3*'abcdefghijklmnopqrstuvw'\n", "tTU", "[abcd] [abcdefghijkl] [abcdefghijklmnopqrst]"},
      {"2*'abcdefghijklmnop' 'x'\n", "tTt", "[abcd] [abcdefghijkl] [x   ]"},
      {"ab/cd\n", "tt", "[ab  ] [init]"},
      {"Inf -NaN\n", "rt", "inf [-NaN]"},
  };
  for (const auto& c : cases) {
    for (std::size_t cap : {std::size_t(64), InputChannel::kDefaultCapacity}) {
      SCOPED_TRACE(std::string(r.name) + ": input \"" + c.input + "\" into " + c.kinds);
      TempChannel f(std::string(c.input) + "next\n", cap);
      Targets t(c.kinds);
      EXPECT_EQ(fatal_of([&] { read_list(r, &f.ch, {}, t.list); }).number, 0);
      EXPECT_EQ(t.shown(), c.values);
      // The rest of the last line used is discarded.
      EXPECT_EQ(f.next(), "next");
    }
  }
}

TEST_P(TokenReads, Errors) {
  const Read& r = variant();
  struct Case {
    const char* input;
    const char* kinds;
    int error;
    // clang-format off
  } cases[] = {
      {"abc\n", "i", 59},
      {"T\n", "i", 59},
      {".false.\n", "r", 59},
      {"Inf\n", "i", 59},
      {"++1\n", "i", 59},
      {"1.2.3\n", "r", 59},
      {"1e5e5\n", "r", 59},
      {"1e-\n", "r", 59},
      {"5-\n", "i", 59},
      {")\n", "i", 59},
      {"(1.0,2.0)\n", "r", 59},
      {"*5\n", "i", 59},
      {"0*5\n", "i", 59},
      {"'5'\n", "i", 59},
      {"2*'ab'\n", "ti", 59},
      {"1 x\n", "ii", 59},
      {".\n", "i", 64},
      {"e5\n", "r", 64},
      {"2147483648\n", "i", 64},
      {"-2147483649\n", "i", 64},
      {"1e999\n", "r", 64},
      {"1+2\n", "i", 64},
      {"1.5+3\n", "i", 64},
      {"2+.0D+00\n", "r", 64},
      {"7 3*1.5+3\n", "rr", 64},
      {"1+-2\n", "r", 59},
      {"1.5+\n", "i", 59},
      {"", "i", 24},
      {"\n\n", "i", 24},
      {"1\n", "ii", 24},
      {"'open\n", "T", 24},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(r.name) + ": input \"" + c.input + "\" into " + c.kinds);
    TempChannel f(c.input, 64);
    Targets t(c.kinds);
    auto e = fatal_of([&] { read_list(r, &f.ch, {}, t.list); });
    EXPECT_EQ(e.number, c.error);
    EXPECT_EQ(e.unit, 10);
    EXPECT_EQ(e.file, f.path);
  }
}

// Plain lines (no comma, slash, quote or star) take a shortcut; it must give
// what the general read gives, values, errors and the line after, for every
// line, whether it takes the shortcut or not: in every variant, held to the
// general read of the portable one.
TEST_P(TokenReads, PlainLineShortcutAgreesWithGeneralRead) {
  const Read& r = variant();
  const std::string coords =
      " I=    1 X=   4.781547798325D-01 Y=  -2.653420198761D+00 Z=   3.535373111928D-01";
  const std::string row = "      1          6           0        0.253016    1.436420   -0.005102";
  std::string long_tokens;  // tokens across the 64-byte and 128-byte marks
  for (int k = 0; k < 15; ++k) long_tokens += " 1.2345678";
  // clang-format off
  const std::vector<std::string> inputs = {
      coords + "\n",
      coords + "\r\n",
      "\t" + coords + "\t\n",
      row + "\n",
      "1 2 3\n", "  5  \n", "7\n", "\n\n  \n\t\n4 5 6\n",
      "1\t2\t\t3\n", "1 2\r\r\n", "1\r2 3\n", "1 2 3 \r\n", std::string("1\0 2 3\n", 8),
      "1,2 3\n", "1 2/3\n", "1 2 3 / 4\n", "/ 1 2\n", ",1 2 3\n", "1 2 3,\n",
      "'ab' 5 6\n", "\"ab\" 5 6\n", "ab 'c d' 5\n", "1 'a\nb' 2 3\n",
      "2*5 1\n", "3* 1\n", "1 2 3*\n", "1*2\n",
      "1\n2 3\n", "1 2\n,3\n", "1\n'x' 2\n", "1\n\n2,3\n", "1 2\n3 4 5 6 7 8\n",
      "\n,5 6\n", "   \n\t\n,5 6\n", "'a\nb'  \n,5 6\n", "'a\nb' ,\n,5 6\n",
      "abc 1 2\n", "1.2.3 4\n", "1e999\n", "- 1\n", "1 2 x\n",
      long_tokens.substr(0, 63) + "\n", long_tokens.substr(0, 64) + "\n",
      long_tokens.substr(0, 127) + "\n", long_tokens.substr(0, 128) + "\n",
      long_tokens + "\n", std::string(70, ' ') + "1 2 3 4 5\n",
      std::string(15, ' ') + "9 8\n", std::string(16, ' ') + "9 8\n",
      std::string(126, ' ') + "9\n8\n", "abcdefghijklmnop q\n", "abcdefghijklmnopq r\n",
      "",
  };
  // clang-format on
  const char* kinds[] = {"i",   "iii", "r",        "rrrr",     "t",     "T",
                         "itT", "UW",  "tttrtrtr", "WWWrWrWr", "iirrr", "WUWU"};
  for (const auto& input : inputs) {
    for (const char* k : kinds) {
      for (std::size_t cap : {std::size_t(64), InputChannel::kDefaultCapacity}) {
        SCOPED_TRACE("input \"" + input + "\" into " + k + ", buffer " + std::to_string(cap));
        TempChannel b(input + "next\n", cap);
        Targets tb(k);
        const int eb =
            fatal_of([&] { read_list(portable_read(), &b.ch, {}, tb.list, true); }).number;
        const std::string after = eb == 0 ? b.next() : "";
        for (bool general : {false, true}) {
          SCOPED_TRACE(std::string(r.name) + (general ? ", general read" : ", shortcut"));
          TempChannel a(input + "next\n", cap);
          Targets ta(k);
          const int ea = fatal_of([&] { read_list(r, &a.ch, {}, ta.list, general); }).number;
          EXPECT_EQ(ea, eb);
          EXPECT_EQ(ta.shown(), tb.shown());
          if (ea == 0 && eb == 0) {
            EXPECT_EQ(a.next(), after);
          }
        }
      }
    }
  }
}

// The same over seeded random lines of separators, specials and number
// characters, several lines per read.
TEST_P(TokenReads, PlainLineShortcutAgreesOnRandomLines) {
  const Read& r = variant();
  std::mt19937 rng(11);
  const char alphabet[] = "    \t\t,/*'\"12.5eD+-a\r\n\n\n";
  const char* kinds[] = {"i", "rr", "tW", "iirrr", "WWWrWrWr"};
  for (int round = 0; round < 3000; ++round) {
    std::string input;
    const std::size_t n = rng() % 160;
    for (std::size_t j = 0; j < n; ++j) input += alphabet[rng() % (sizeof alphabet - 1)];
    const char* k = kinds[round % 5];
    SCOPED_TRACE("input \"" + input + "\" into " + k);
    const std::string content = input + "\n1 2 3 4 5 6 7 8\nnext\n";
    TempChannel b(content, 64);
    TempChannel a(content, 64);
    Targets tb(k);
    const int eb = fatal_of([&] { read_list(portable_read(), &b.ch, {}, tb.list, true); }).number;
    const std::string after = eb == 0 ? b.next() : "";
    for (bool general : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (general ? ", general read" : ", shortcut"));
      a.reopen();
      Targets ta(k);
      const int ea = fatal_of([&] { read_list(r, &a.ch, {}, ta.list, general); }).number;
      ASSERT_EQ(ea, eb);
      ASSERT_EQ(ta.shown(), tb.shown());
      if (ea == 0) {
        ASSERT_EQ(a.next(), after);
      }
    }
  }
}

// A slash, a comma or a quote right after a token, with the token at every
// offset of four 16-byte vectors (the line's blanks before it and after it
// scanned in vectors too), the line ending at the terminator or going on;
// and after number tokens of every length up to three vectors (zeros in
// front), for the scans that start at the token. The same values or error
// from the channel's shortcut, its general read and a text stretch, in every
// variant.
TEST_P(TokenReads, TerminatorAtEveryVectorLane) {
  const Read& r = variant();
  struct Case {
    const char* text;
    const char* kinds;
    const char* values;  // nullptr: error 59
  } cases[] = {
      {"2/ 9", "ii", "2 -7"},
      {"2/", "ii", "2 -7"},
      {"1.5/", "rr", "1.5 -7.5"},
      {"2,9", "ii", "2 9"},
      {"2,", "i", "2"},
      {"1.5,,9", "rrr", "1.5 -7.5 9"},
      {"ab/cd", "tt", "[ab  ] [init]"},
      {"ab,cd", "tt", "[ab  ] [cd  ]"},
      {"ab'", "T", "[ab'         ]"},
      {"ab'c d'", "TT", "[ab'c        ] [d'          ]"},
      {"'a b'/9", "Ti", "[a b         ] -7"},
      {"'a,b',9", "Ti", "[a,b         ] 9"},
      {"'it''s'", "T", "[it's        ]"},
      {"\"a/b\"", "T", "[a/b         ]"},
      {"2'", "i", nullptr},
      {"2\"", "i", nullptr},
      {"1.5'", "r", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (std::size_t after : {0, 7, 40}) {
      for (std::size_t at = 0; at < 64; ++at) {
        lines.push_back(std::string(at, ' ') + c.text + std::string(after, ' '));
      }
    }
    if (c.text[0] >= '0' && c.text[0] <= '9') {
      for (std::size_t zeros = 1; zeros < 48; ++zeros) {
        for (std::size_t at : {0, 5}) {
          for (std::size_t after : {0, 40}) {
            lines.push_back(std::string(at, ' ') + std::string(zeros, '0') + c.text +
                            std::string(after, ' '));
          }
        }
      }
    }
    for (const std::string& line : lines) {
      SCOPED_TRACE("line [" + line + "] into " + c.kinds);
      TempChannel file(line + "\nnext\n");
      for (int path = 0; path < 3; ++path) {
        SCOPED_TRACE(std::string(r.name) + ", " +
                     (path == 0   ? "shortcut"
                      : path == 1 ? "general read"
                                  : "text stretch"));
        TempChannel* f = nullptr;
        if (path < 2) {
          file.reopen();
          f = &file;
        }
        Targets t(c.kinds);
        auto e = fatal_of([&] { read_list(r, f ? &f->ch : nullptr, line, t.list, path == 1); });
        if (!c.values) {
          EXPECT_EQ(e.number, 59);
          EXPECT_EQ(e.unit, f ? 10 : -5);
          continue;
        }
        ASSERT_EQ(e.number, 0);
        EXPECT_EQ(t.shown(), c.values);
        if (f) {
          EXPECT_EQ(f->next(), "next");
        }
      }
    }
  }
}

// The console is a channel like any other; its errors carry its number.
TEST(TokenRead, ConsoleErrorsCarryItsChannel) {
  TempChannel f("word\n", 64, kUnitConsoleIn);
  std::int32_t itraj = 1;
  auto e = fatal_of([&] { read_tokens(f.ch, {Target::integer(itraj)}); });
  EXPECT_EQ(e.number, 59);
  EXPECT_EQ(e.unit, -4);
  EXPECT_EQ(itraj, 1);
  TempChannel empty("", 64, kUnitConsoleIn);
  EXPECT_EQ(fatal_of([&] { read_tokens(empty.ch, {Target::integer(itraj)}); }).unit, -4);
}

TEST_P(TokenReads, TextStretch) {
  const Read& r = variant();
  struct Case {
    const char* stretch;
    const char* kinds;
    const char* values;  // nullptr: the error below
    int error;
    // clang-format off
  } cases[] = {
      {"   12    34  ", "ii", "12 34", 0},
      {" 7 8 9", "i", "7", 0},
      {" 1 /", "ii", "1 -7", 0},
      {"       ", "i", nullptr, 24},
      {"", "i", nullptr, 24},
      {" 5", "ii", nullptr, 24},
      {" abc", "i", nullptr, 59},
      {" 1.5.", "r", nullptr, 59},
      {" 'abc", "T", nullptr, 24},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(r.name) + ": stretch \"" + c.stretch + "\" into " + c.kinds);
    Targets t(c.kinds);
    auto e = fatal_of([&] { read_list(r, nullptr, c.stretch, t.list); });
    if (c.values) {
      EXPECT_EQ(e.number, 0);
      EXPECT_EQ(t.shown(), c.values);
      continue;
    }
    EXPECT_EQ(e.number, c.error);
    EXPECT_EQ(e.unit, -5);
    EXPECT_EQ(e.file, "internal read");
  }
}

}  // namespace
}  // namespace vx
