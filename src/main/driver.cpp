// The conversion driver: banner, paths, reader choice, conversion, writer.
#include "main/driver.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "output/xyzwriter.hpp"
#include "platform/os.hpp"
#include "readers/fchreader.hpp"
#include "readers/logreader.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"
#include "util/fatal.hpp"
#include "util/files.hpp"
#include "veltranix_version.hpp"

namespace vx {

namespace {

constexpr std::size_t kPathColumns = 200;

void write_banner() {
  console_out.write_line(
      " Veltranix: Converting trajectory of Gaussian ADMP/BOMD task from .fch/.out/.log file "
      "to .xyz trajectory file");
  const std::string version(kVersion);
  console_out.write_text("Version " + version + ", release date: " + std::string(kReleaseDate));
  console_out.write_line(
      " If Veltranix helps your work, please cite: the Veltranix developers, Veltranix " + version +
      ", described in its README");
  console_out.write_text("Developed by the Veltranix developers");
  console_out.write_text("Affiliation: the Veltranix project");
  console_out.write_blank_line();
}

// Opens unit 10 on the typed output path. A path longer than the buffer would
// write, and perhaps replace, a file of another name; a "~" path without a
// home directory names none. A path that names the input file would replace
// it with its own trajectory.
void open_typed_output(std::string_view OUTFILENAME, bool overflowed,
                       const std::optional<os::FileId>& input) {
  std::optional<std::string> path = path_from_buffer(OUTFILENAME);
  if (overflowed)
    fatal(kBadFileName, kUnitData, path ? shown_path(*path) : std::string(trim(OUTFILENAME)));
  if (!path) fatal(kFileNotFound, kUnitData, trim(OUTFILENAME));
  open_output(data_out, *path, input);
}

void convert() {
  write_banner();
  console_out.write_text("Input the path of the .fch file to be loaded");
  console_out.write_text("e.g. C:\\palu.fch");

  Text<kPathColumns> INFILENAME;
  std::string inpath;
  for (;;) {
    console_in.read_into(INFILENAME);
    // A line that goes on past the buffer names some other file than its
    // first columns do.
    std::optional<std::string> path = path_from_buffer(view(INFILENAME));
    if (path && !console_in.last_line_overflowed() && names_existing_file(*path)) {
      inpath = std::move(*path);
      break;
    }
    console_out.write_text("Error: Cannot found this file, input again");
  }

  // The input's identity is taken from the open file: a rename while the
  // run goes on changes nothing.
  const std::optional<os::FileId> input = open_input(data_in, inpath);
  if (chooses_fch_reader(view(INFILENAME))) {
    readfchtraj();
  } else {
    readlogtraj();
  }
  data_in.close();

  store.derive_symbols();
  store.convert_to_angstrom();

  console_out.write_blank_line();
  console_out.write_text("Input the path of the .xyz file to be outputted");
  console_out.write_text("e.g. C:\\tirven.xyz");
  Text<kPathColumns> OUTFILENAME;
  console_in.read_into(OUTFILENAME);
  open_typed_output(view(OUTFILENAME), console_in.last_line_overflowed(), input);
  writexyztraj();
  data_out.close();

  console_out.write_text("Exporting .xyz file finished! Press ENTER button to exit");
  console_in.skip_record();
}

}  // namespace

namespace {

// The diagnostic line of an error without a channel, written in pieces
// with nothing allocated.
void report_plainly(ErrorNumber number) noexcept {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d): ", static_cast<int>(number));
  const std::string_view text = error_description(number);
  (void)os::write(os::standard_error(), kDiagnosticHead.data(), kDiagnosticHead.size());
  (void)os::write(os::standard_error(), digits, static_cast<std::size_t>(n));
  (void)os::write(os::standard_error(), text.data(), text.size());
  (void)os::write(os::standard_error(), "\n", 1);
}

// Writes the diagnostic of a fatal error on standard error. Should there be
// no memory left to form the line, it goes out without the file's name.
void report(const FatalError& e) noexcept {
  try {
    std::string line = diagnostic_line(e);
    line += '\n';
    (void)os::write(os::standard_error(), line.data(), line.size());
  } catch (const std::bad_alloc&) {
    report_plainly(e.number);
  }
}

// Memory so short that the runtime cannot even raise the exception that
// reports it (the allocation of a thrown object failed, with its reserve
// gone) ends in std::terminate with no exception active: that too is the
// fatal error 41. Any other end through std::terminate is left to the
// runtime.
[[noreturn]] void on_terminate() noexcept {
  bool out_of_memory = !std::current_exception();
  if (!out_of_memory) {
    try {
      std::rethrow_exception(std::current_exception());
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    } catch (...) {
    }
  }
  if (!out_of_memory) std::abort();
  close_all_quietly();
  report_plainly(kNoMemory);
  std::_Exit(kNoMemory);
}

}  // namespace

int run_program() {
  os::prepare_process();
  std::set_terminate(on_terminate);
  try {
    attach_console();
    convert();
    console_out.flush();
    return 0;
  } catch (const NormalEnd&) {
    close_all_quietly();
    return 0;
  } catch (const FatalError& e) {
    close_all_quietly();
    report(e);
    return e.number;
  } catch (const std::bad_alloc&) {
    // Memory refused to the standard library (a string, a buffer) as to the
    // store: the fatal error 41.
    close_all_quietly();
    report_plainly(kNoMemory);
    return kNoMemory;
  }
}

}  // namespace vx
