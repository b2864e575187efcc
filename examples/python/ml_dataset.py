#!/usr/bin/env python3
"""Makes a training set for a machine-learned potential (MACE, NequIP, ...)
from a BOMD or ADMP log: each step once (a step the log printed twice,
integrated again, as its second try), written as extended XYZ with its
energy (eV) and forces (eV/Angstrom); prints the energies.

usage: ml_dataset.py [LOG] [EXTXYZ] [--every N]

LOG defaults to the divinylbenzene run in tests/data (dvb_bomd.out), EXTXYZ
to dataset.extxyz in the current folder; --every N keeps every Nth step.
"""

import argparse
import os
import sys

import numpy as np

import veltranix

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HARTREE_EV = 27.211386245988


def main() -> int:
    ap = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    ap.add_argument("log", nargs="?", default=os.path.join(ROOT, "tests", "data", "dvb_bomd.out"))
    ap.add_argument("extxyz", nargs="?", default="dataset.extxyz")
    ap.add_argument("--every", type=int, default=1, metavar="N")
    args = ap.parse_args()

    if veltranix.count_trajectories(args.log) != 1:
        print(f"{args.log}: several trajectories; this example takes one", file=sys.stderr)
        return 2
    try:
        t = veltranix.read(args.log)
    except veltranix.Error as e:
        print(f"{e.filename}: {e} (status {e.status})", file=sys.stderr)
        return 1
    steps = t.drop_repeated()[::args.every]
    usable = np.isfinite(steps.potential_energy) & np.isfinite(steps.forces).all(axis=(1, 2))
    chosen = steps[usable]
    chosen.write_extxyz(args.extxyz)

    print(f"{chosen!r}: {len(chosen)} of {len(t)} frames written to {args.extxyz}")
    print(f"masses (amu): {np.round(chosen.masses, 3).tolist()}")
    print("  step   time (fs)     energy (eV)   max |F| (eV/A)   max |v| (A/fs)")
    for frame in chosen:
        energy = float(frame.potential_energy[0]) * HARTREE_EV
        force = float(np.abs(frame.forces[0]).max()) * HARTREE_EV / 0.529177210903
        speed = float(np.linalg.norm(frame.velocities[0], axis=1).max())
        print(f"{int(frame.steps[0]):6d} {float(frame.time_fs[0]):11.6f} {energy:15.6f}"
              f" {force:16.6f} {speed:16.6f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
