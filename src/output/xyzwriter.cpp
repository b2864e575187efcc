// The XYZ trajectory writer: every frame of the store, one line per atom,
// each line formed straight into unit 10's buffer.
#include "output/xyzwriter.hpp"

#include <cstring>
#include <string_view>

#include "output/fields.hpp"
#include "store/store.hpp"
#include "util/channel.hpp"

namespace vx {

namespace {

constexpr std::string_view kComment = " Created by Veltranix, frame";
constexpr std::size_t kHeaderBytes = 12 + 1 + kComment.size() + 8 + 1;
constexpr std::size_t kAtomLineBytes = 2 + 3 * 12 + 1;

// The atom-count line and the comment line of frame j.
void write_frame_header(OutputChannel& out, std::int32_t natm, std::int32_t j) {
  char* p = out.reserve(kHeaderBytes);
  p = put_int(p, natm, 12);
  *p++ = '\n';
  std::memcpy(p, kComment.data(), kComment.size());
  p = put_int(p + kComment.size(), j, 8);
  *p++ = '\n';
  out.commit(p);
}

// The fields come as put_fixed12_6_x8 forms them, 16 bytes apart: each is
// copied with its 4 bytes of scratch, which the next column or the line feed
// overwrites.
void write_atom_line(OutputChannel& out, const Symbol& name, const char* x, const char* y,
                     const char* z) {
  char* p = out.reserve(kAtomLineBytes + kFixedSlot - 12);
  p[0] = name[0];
  p[1] = name[1];
  std::memcpy(p + 2, x, kFixedSlot);
  std::memcpy(p + 14, y, kFixedSlot);
  std::memcpy(p + 26, z, kFixedSlot);
  p[38] = '\n';
  out.commit(p + kAtomLineBytes);
}

// The columns of the next eight entries of one coordinate table; past the
// table's end, zeros stand in.
void form_columns(const double* t, std::size_t k, std::size_t n, char* out) {
  if (n - k >= 8) {
    put_fixed12_6_x8(t + k, out);
    return;
  }
  double v[8] = {};
  std::memcpy(v, t + k, (n - k) * sizeof(double));
  put_fixed12_6_x8(v, out);
}

}  // namespace

// The store's tables run frame after frame, so the entries are formed eight
// at a time straight through, across the frames' ends.
void write_xyz(OutputChannel& out, const TrajectoryStore& store) {
  const std::size_t natm = store.atoms();
  const std::size_t n = store.entries();
  if (natm == 0) {
    for (std::int32_t j = 1; j <= store.nstep; ++j) write_frame_header(out, store.natm, j);
    return;
  }
  alignas(64) char x[8 * kFixedSlot], y[8 * kFixedSlot], z[8 * kFixedSlot];
  std::size_t i = 0;   // the atom of entry k
  std::int32_t j = 0;  // the frame of entry k
  for (std::size_t k = 0; k < n; k += 8) {
    form_columns(store.ATMX.get(), k, n, x);
    form_columns(store.ATMY.get(), k, n, y);
    form_columns(store.ATMZ.get(), k, n, z);
    const std::size_t m = n - k < 8 ? n - k : 8;
    for (std::size_t t = 0; t < m; ++t) {
      if (i == 0) write_frame_header(out, store.natm, ++j);
      write_atom_line(out, store.ATMNAME[i], x + kFixedSlot * t, y + kFixedSlot * t,
                      z + kFixedSlot * t);
      if (++i == natm) i = 0;
    }
  }
}

void write_xyz_frames(OutputChannel& out, const TrajectoryStore& store,
                      std::span<const std::size_t> frames) {
  const std::size_t natm = store.atoms();
  alignas(64) char x[8 * kFixedSlot], y[8 * kFixedSlot], z[8 * kFixedSlot];
  std::int32_t j = 0;
  for (const std::size_t f : frames) {
    write_frame_header(out, store.natm, ++j);
    // One frame's entries, eight at a time up to its end.
    const std::size_t first = f * natm, end = first + natm;
    for (std::size_t k = first; k < end; k += 8) {
      form_columns(store.ATMX.get(), k, end, x);
      form_columns(store.ATMY.get(), k, end, y);
      form_columns(store.ATMZ.get(), k, end, z);
      const std::size_t m = end - k < 8 ? end - k : 8;
      for (std::size_t t = 0; t < m; ++t)
        write_atom_line(out, store.ATMNAME[k - first + t], x + kFixedSlot * t, y + kFixedSlot * t,
                        z + kFixedSlot * t);
    }
  }
}

void writexyztraj() { write_xyz(data_out, store); }

}  // namespace vx
