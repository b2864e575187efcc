#!/usr/bin/env python3
"""Plots a C-C distance of a BOMD run over its steps and saves it as a PNG.

usage: plot_distance.py [LOG] [PNG] [--atoms I J]

LOG defaults to the divinylbenzene run in tests/data (dvb_bomd.out), PNG to
cc_distance.png in the current folder, the atoms to 1 and 2 (two carbons of
the ring; numbered from 1 as in the log).
"""

import argparse
import os

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt
import numpy as np

import veltranix

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("log", nargs="?", default=os.path.join(ROOT, "tests", "data", "dvb_bomd.out"))
    ap.add_argument("png", nargs="?", default="cc_distance.png")
    ap.add_argument("--atoms", type=int, nargs=2, default=(1, 2), metavar=("I", "J"))
    args = ap.parse_args()
    i, j = (a - 1 for a in args.atoms)

    t = veltranix.read(args.log)
    d = np.linalg.norm(t.positions[:, i] - t.positions[:, j], axis=1)

    fig, ax = plt.subplots(figsize=(6, 3.5))
    # Each frame at the time of its step summary; a step that the log
    # printed twice is there twice.
    ax.plot(t.time_fs, d, marker="o", markersize=3)
    ax.set_xlabel("time (fs)")
    ax.set_ylabel(f"{t.symbols[i]}{i + 1}-{t.symbols[j]}{j + 1} distance (Å)")
    ax.set_title(os.path.basename(args.log))
    fig.tight_layout()
    fig.savefig(args.png, dpi=120)
    print(f"{len(t)} frames, distance {d.min():.4f} to {d.max():.4f} Å; plot in {args.png}")


if __name__ == "__main__":
    main()
