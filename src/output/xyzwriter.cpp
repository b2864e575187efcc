// The XYZ trajectory writer: every frame of the store, one line per atom,
// each line formed straight into unit 10's buffer.
#include "output/xyzwriter.hpp"

#include <cstring>
#include <string_view>

#include "main/store.hpp"
#include "output/fields.hpp"
#include "util/channel.hpp"

namespace vx {

namespace {

constexpr std::string_view kComment = " Created by Veltranix, frame";
constexpr std::size_t kHeaderBytes = 12 + 1 + kComment.size() + 8 + 1;
constexpr std::size_t kAtomLineBytes = 2 + 3 * 12 + 1;

// The atom-count line and the comment line of frame j.
void write_frame_header(std::int32_t j) {
  char* p = data_out.reserve(kHeaderBytes);
  p = put_int(p, store.natm, 12);
  *p++ = '\n';
  std::memcpy(p, kComment.data(), kComment.size());
  p = put_int(p + kComment.size(), j, 8);
  *p++ = '\n';
  data_out.commit(p);
}

void write_atom_line(const Symbol& name, double x, double y, double z) {
  char* p = data_out.reserve(kAtomLineBytes);
  p[0] = name[0];
  p[1] = name[1];
  p = put_fixed12_6(p + 2, x);
  p = put_fixed12_6(p, y);
  p = put_fixed12_6(p, z);
  *p++ = '\n';
  data_out.commit(p);
}

}  // namespace

void writexyztraj() {
  const std::size_t natm = store.atoms();
  std::size_t k = 0;
  for (std::int32_t j = 1; j <= store.nstep; ++j) {
    write_frame_header(j);
    for (std::size_t i = 0; i < natm; ++i, ++k) {
      write_atom_line(store.ATMNAME[i], store.ATMX[k], store.ATMY[k], store.ATMZ[k]);
    }
  }
}

}  // namespace vx
