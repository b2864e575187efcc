// The conversion driver: banner, paths, reader choice, conversion, writer.
#include "main/driver.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include "main/store.hpp"
#include "output/xyzwriter.hpp"
#include "platform/os.hpp"
#include "readers/fchreader.hpp"
#include "readers/logreader.hpp"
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
  console_out.write_line(" If Veltranix helps your work, please cite: the Veltranix developers, Veltranix " +
                         version + ", described in its README");
  console_out.write_text("Developed by the Veltranix developers");
  console_out.write_text("Affiliation: the Veltranix project");
  console_out.write_blank_line();
}

// Opens unit 10 on the typed output path. A path longer than the buffer would
// write, and perhaps replace, a file of another name; a "~" path without a
// home directory names none. A path that names the input file would replace
// it with its own trajectory.
void open_output(std::string_view OUTFILENAME, bool overflowed,
                 const std::optional<os::FileId>& input) {
  std::optional<std::string> path = path_from_buffer(OUTFILENAME);
  if (overflowed) fatal(kBadFileName, kUnitData, path ? shown_path(*path) : std::string(trim(OUTFILENAME)));
  if (!path) fatal(kFileNotFound, kUnitData, trim(OUTFILENAME));
  open_for_writing(data_out, *path, input);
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
    if (path && !console_in.last_line_overflowed() && exists_as_file(*path)) {
      inpath = std::move(*path);
      break;
    }
    console_out.write_text("Error: Cannot found this file, input again");
  }

  // The input's identity is taken from the open file: a rename while the
  // run goes on changes nothing.
  const std::optional<os::FileId> input = open_for_reading(data_in, inpath);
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
  open_output(view(OUTFILENAME), console_in.last_line_overflowed(), input);
  writexyztraj();
  data_out.close();

  console_out.write_text("Exporting .xyz file finished! Press ENTER button to exit");
  console_in.skip_record();
}

}  // namespace

bool chooses_fch_reader(std::string_view infilename) {
  // ".fchk" contains ".fch", so one search covers both extensions.
  return infilename.find(".fch") != std::string_view::npos;
}

int run_program() {
  os::prepare_process();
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
    std::string line = diagnostic_line(e);
    line += '\n';
    (void)os::write(os::standard_error(), line.data(), line.size());
    return e.number;
  }
}

}  // namespace vx
