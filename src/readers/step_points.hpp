// What a Gaussian output file prints of each ab initio point of a dynamics
// run, and of each step beside its coordinates, read line by line: the SCF
// energy, the forces, the gradient, the mass-weighted velocities, and the
// markers that say which step a point belongs to. Every read here takes the
// line as text and never fails: a line that is not what it should be gives
// false, and the caller goes without the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// The labels of those lines.
inline constexpr std::string_view kScfDoneLabel = "SCF Done:";
inline constexpr std::string_view kForcesLabel = "Forces (Hartrees/Bohr)";
// " Trajectory Number     1    Step Number    17", after each BOMD point
// (a corrector point's: "Step Number     2 -      1").
inline constexpr std::string_view kPointMarkerLabel = "Trajectory Number";
// " ADMP step      1": the start of an ADMP step's own block.
inline constexpr std::string_view kAdmpStepLabel = "ADMP step";
inline constexpr std::string_view kGradientLabel = "Current gradient on entry to l121";

// " SCF Done:  E(RB3LYP) =  -382.214636077     A.U. after   14 cycles": the
// energy, Hartree.
std::optional<double> scf_energy_of(std::string_view line);

// The step a BOMD point's marker names: "Step Number    17" and
// "Step Number     2 -      1" name steps 17 and 2.
std::optional<std::int64_t> marker_step_of(std::string_view line);

// The step of " ADMP step      1".
std::optional<std::int64_t> admp_step_of(std::string_view line);

// An atom line of a forces block, "      1        6          -0.006678199
// 0.008590903    0.004647135": centre `center`, any atomic number, the
// three values. `fixed`, where given, tells whether the line was in
// Gaussian's own columns, which leave no room for any label.
bool forces_line_of(std::string_view line, std::int64_t center, double xyz[3],
                    bool* fixed = nullptr);

// An atom line in Gaussian's I= X= Y= Z= layout (the gradient, the
// velocities): " I=    1 X=   6.678199187941D-03 Y= ... Z= ...", atom `atom`;
// `fixed` as for forces_line_of.
bool ixyz_line_of(std::string_view line, std::int64_t atom, double xyz[3], bool* fixed = nullptr);

// Whether a line is the head of a summary block's mass-weighted velocities:
// " MW cartesian velocity: (sqrt(amu)*bohr/sec)" (BOMD) or
// " MW Cartesian velocity:" (ADMP).
bool is_velocity_head(std::string_view line);

}  // namespace vx
