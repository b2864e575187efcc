"""The unit conversions of the outputs in eV and Angstrom (CODATA 2018)."""

HARTREE_EV = 27.211386245988
BOHR_ANGSTROM = 0.529177210903
