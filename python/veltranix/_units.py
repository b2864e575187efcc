"""The unit conversions of veltranix (CODATA 2018), one place for the
package: a log's forces are in Hartree/Bohr and its energies in Hartree as
Gaussian prints them; ASE wants eV and eV/Angstrom, MDAnalysis kJ/mol,
kJ/(mol Angstrom) and picoseconds."""

from __future__ import annotations

#: One Hartree in eV (the factor of the extended XYZ writer too).
HARTREE_EV = 27.211386245988
#: One Bohr in Angstrom.
BOHR_ANGSTROM = 0.529177210903
#: One Hartree in kJ/mol (Hartree energy times the Avogadro constant).
HARTREE_KJ_MOL = 2625.4996394799
#: Femtoseconds in a picosecond.
FS_PER_PS = 1000.0

#: Hartree/Bohr in eV/Angstrom.
HARTREE_BOHR_EV_ANGSTROM = HARTREE_EV / BOHR_ANGSTROM
#: Hartree/Bohr in kJ/(mol Angstrom).
HARTREE_BOHR_KJ_MOL_ANGSTROM = HARTREE_KJ_MOL / BOHR_ANGSTROM
