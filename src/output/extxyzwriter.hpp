// The extended XYZ writer: the frames of a trajectory with their energy,
// forces and velocities, in the layout ASE writes and reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "store/store.hpp"
#include "util/output_channel.hpp"

namespace vx {

// What a frame has beside its coordinates (the store's, in Angstrom); each
// table may be missing (null), and a NaN entry is a value the frame lacks.
struct ExtxyzTables {
  const std::int64_t* steps = nullptr;  // one per frame
  const double* time_fs = nullptr;      // one per frame
  const double* energy = nullptr;       // one per frame, Hartree
  const double* forces = nullptr;       // three per atom per frame, Hartree/Bohr
  const double* velocities = nullptr;   // three per atom per frame, Angstrom/fs
};

// Where the frames come from, for a file that gathers the frames of many
// runs: every frame's comment line names it as source="..." where `text` is
// not empty, and trajectory=N where `trajectory` is not 0.
struct ExtxyzSource {
  std::string_view text;
  std::int32_t trajectory = 0;
};

// Writes the frames that `frames` names (0-based, in that order). Per
// frame: the atom count; the comment line
//   Properties=species:S:1:pos:R:3[:forces:R:3][:velocities:R:3]
//   [energy=E] [step=N] [time_fs=T] [source="S"] [trajectory=N] pbc="F F F"
// with the energy in eV, a column only where a frame written has a value of
// it and a key only where the frame has its value, the source quoted as ASE
// reads it back (a quote or backslash escaped by a backslash, a control
// character written as '?'); one line per atom, its element, its position
// (Angstrom) and its forces (eV/Angstrom) and velocities (Angstrom/fs).
// Number 0 (a ghost atom) is written as "X".
void write_extxyz(OutputChannel& out, const TrajectoryStore& store, const ExtxyzTables& tables,
                  std::span<const std::size_t> frames, const ExtxyzSource& source = {});

}  // namespace vx
