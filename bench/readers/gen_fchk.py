#!/usr/bin/env python3
"""Writes a formatted checkpoint file holding one ADMP trajectory of about the
given size, laid out as Gaussian writes it, for the conversion benchmark.

    gen_fchk.py OUT.fchk [--size 1G] [--atoms 20] [--seed 1]

The atoms jiggle on a random walk; a block of frames is formatted once and
written repeatedly, so a gigabyte takes seconds rather than minutes.
"""

import argparse
import random
import sys

BLOCK_FRAMES = 500  # a multiple of 5: each block starts on a fresh line


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(float(text[:-1]) * units[text[-1].upper()])
    return int(text)


def scalar(label, kind, value):
    # Label in 40 columns, type letter in column 44, value in columns 50-61.
    return f"{label:<40}   {kind}     {value:12d}\n"


def array_head(label, kind, n):
    return f"{label:<40}   {kind}   N={n:12d}\n"


def int_lines(values):
    return "".join(
        "".join(f"{v:12d}" for v in values[i:i + 6]) + "\n" for i in range(0, len(values), 6))


def real_lines(values):
    return "".join(
        "".join(f"{v:16.8E}" for v in values[i:i + 5]) + "\n" for i in range(0, len(values), 5))


def molecule(natm, rng):
    elements = [6, 1, 8, 7, 1, 1, 16, 9]
    numbers = [elements[i % len(elements)] for i in range(natm)]
    coords = [rng.uniform(-6.0, 6.0) for _ in range(3 * natm)]
    return numbers, coords


def frame_block(coords, rng):
    values = []
    for _ in range(BLOCK_FRAMES):
        coords = [c + rng.gauss(0.0, 0.02) for c in coords]
        values.extend(coords)
    return real_lines(values)


def header(natm, numbers, coords, nframes, ncoord):
    nelec = sum(numbers)
    return "".join([
        "ADMP water cluster, generated for the conversion benchmark\n",
        "ADMP      RB3LYP                                                      6-31G(d)\n",
        scalar("Number of atoms", "I", natm),
        scalar("Charge", "I", 0),
        scalar("Multiplicity", "I", 1),
        scalar("Number of electrons", "I", nelec),
        array_head("Atomic numbers", "I", natm),
        int_lines(numbers),
        array_head("Nuclear charges", "R", natm),
        real_lines([float(z) for z in numbers]),
        array_head("Current cartesian coordinates", "R", 3 * natm),
        real_lines(coords),
        scalar("Trajectory MaxStp", "I", nframes),
        scalar("Trajectory MaxJob", "I", 1),
        array_head("Traj num       1 Geometries", "R", ncoord),
    ])


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--size", default="1G", help="approximate file size (K, M, G suffixes)")
    ap.add_argument("--atoms", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    natm = args.atoms
    numbers, coords = molecule(natm, rng)
    block = frame_block(coords, rng)
    blocks = max(1, round(parse_size(args.size) / len(block)))
    nframes = blocks * BLOCK_FRAMES
    ncoord = 3 * natm * nframes
    if ncoord > 2**31 - 1:
        sys.exit("too many values for a 32-bit array length")

    with open(args.out, "w", newline="\n") as f:
        f.write(header(natm, numbers, coords, nframes, ncoord))
        for _ in range(blocks):
            f.write(block)
        f.write(scalar("Trajectory NumJob", "I", 1))
    print(f"{args.out}: {natm} atoms, {nframes} frames, {ncoord} values")


if __name__ == "__main__":
    main()
