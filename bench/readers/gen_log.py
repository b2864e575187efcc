#!/usr/bin/env python3
"""Writes a Gaussian BOMD log of a given size for the conversion benchmark.

The log has the layout of a real Gaussian 09 BOMD run: the job header, the
L118 parameters, the first atom table, the start point, and then step blocks
(summary, predicted step, atom table, distance matrix, SCF, forces, Hessian
eigenvalues, corrector) repeated with increasing step numbers until the size
is reached. With 20 atoms a block is about 22 kB, as in the real run.

usage: gen_log.py OUTPUT SIZE [--atoms N] [--no-count-line] [--seed N]
SIZE in bytes, or with a suffix K, M or G (powers of 1024). Another seed
gives other coordinates, velocities and forces in the same layout.
"""

import argparse
import random

SEP = " TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ-TRJ\n"
RULE69 = " " + "-" * 69 + "\n"
RULE67 = " " + "-" * 67 + "\n"
VARIANTS = 16  # distinct coordinate sets cycled through the steps


def size_arg(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(float(text[:-1]) * units[text[-1].upper()])
    return int(text)


def dnum(v):
    """A real as Gaussian writes it in the coordinate lines: 4.781547798325D-01."""
    return ("%21.12E" % v).replace("E", "D")


class Molecule:
    def __init__(self, natm, rng):
        self.natm = natm
        self.z = [6 if i % 2 == 0 else 1 for i in range(natm)]
        self.base = [(rng.uniform(-9, 9), rng.uniform(-9, 9), rng.uniform(-2, 2))
                     for _ in range(natm)]

    def geometry(self, rng):
        return [(x + rng.uniform(-0.05, 0.05), y + rng.uniform(-0.05, 0.05),
                 z + rng.uniform(-0.05, 0.05)) for x, y, z in self.base]


def ixyz_lines(values):
    return "".join(" I=%5d X=%s Y=%s Z=%s\n" % (i + 1, dnum(x), dnum(y), dnum(z))
                   for i, (x, y, z) in enumerate(values))


def velocities(natm, rng):
    return [(rng.uniform(-1.2e14, 1.2e14), rng.uniform(-1.2e14, 1.2e14),
             rng.uniform(-1.2e14, 1.2e14)) for _ in range(natm)]


def atom_table(mol, geom_bohr):
    out = ["                          Input orientation:                          \n", RULE69,
           " Center     Atomic      Atomic             Coordinates (Angstroms)\n",
           " Number     Number       Type             X           Y           Z\n", RULE69]
    for i, (x, y, z) in enumerate(geom_bohr):
        out.append(" %6d %10d %11d %17.6f %11.6f %11.6f\n"
                   % (i + 1, mol.z[i], 0, x * 0.529177249, y * 0.529177249, z * 0.529177249))
    out.append(RULE69)
    return "".join(out)


def distance_matrix(mol, geom):
    sym = {6: "C", 1: "H"}
    out = ["                    Distance matrix (angstroms):\n"]
    for c0 in range(0, mol.natm, 5):
        cols = range(c0, min(c0 + 5, mol.natm))
        out.append("                 " + "".join("%11d" % (c + 1) for c in cols) + "\n")
        for r in range(c0, mol.natm):
            vals = []
            for c in cols:
                if c > r:
                    break
                d = sum((a - b) ** 2 for a, b in zip(geom[r], geom[c])) ** 0.5 * 0.529177249
                vals.append("%11.6f" % d)
            out.append("%6d  %s " % (r + 1, sym[mol.z[r]]) + "".join(vals) + "\n")
    return "".join(out)


SCF = """ Symmetry turned off by external request.
 Stoichiometry    C10H10
 Framework group  C1[X(C10H10)]
 Deg. of freedom    54
 Full point group                 C1      NOp   1
 Rotational constants (GHZ):      4.4860335      0.6679225      0.5891817
 Standard basis: STO-3G (5D, 7F)
    60 basis functions,   180 primitive gaussians,    60 cartesian basis functions
    35 alpha electrons       35 beta electrons
       nuclear repulsion energy       441.3604712329 Hartrees.
 NAtoms=   20 NActive=   20 NUniq=   20 SFac= 1.00D+00 NAtFMM=   60 NAOKFM=F Big=F
 Integral buffers will be    131072 words long.
 Raffenetti 2 integral format.
 Two-electron integral symmetry is turned off.
 One-electron integrals computed using PRISM.
 NBasis=    60 RedAO= T EigKep=  1.74D-01  NBF=    60
 NBsUse=    60 1.00D-06 EigRej= -1.00D+00 NBFU=    60
 Initial guess from the checkpoint file:  "run.chk"
 B after Tr=     0.000218   -0.000045   -0.000041
         Rot=    1.000000    0.000042    0.000194    0.000195 Ang=   0.03 deg.
 ExpMin= 1.69D-01 ExpMax= 7.16D+01 ExpMxC= 7.16D+01 IAcc=1 IRadAn=         1 AccDes= 0.00D+00
 Harris functional with IExCor=  402 and IRadAn=       1 diagonalized for initial guess.
 HarFok:  IExCor=  402 AccDes= 0.00D+00 IRadAn=         1 IDoV= 1 UseB2=F ITyADJ=14
 ICtDFT=  3500011 ScaDFX=  1.000000  1.000000  1.000000  1.000000
 FoFCou: FMM=F IPFlag=           0 FMFlag=      100000 FMFlg1=           0
         NFxFlg=           0 DoJE=T BraDBF=F KetDBF=T FulRan=T
         wScrn=  0.000000 ICntrl=     500 IOpCl=  0 I1Cent=   200000004 NGrid=           0
         NMat0=    1 NMatS0=      1 NMatT0=    0 NMatD0=    1 NMtDS0=    0 NMtDT0=    0
 Symmetry not used in FoFCou.
 Keep R1 ints in memory in canonical form, NReq=2587797.
 Requested convergence on RMS density matrix=1.00D-08 within 128 cycles.
 Requested convergence on MAX density matrix=1.00D-06.
 Requested convergence on             energy=1.00D-06.
 No special actions if energy rises.
 Integral accuracy reduced to 1.0D-05 until final iterations.
 Initial convergence to 1.0D-05 achieved.  Increase integral accuracy.
 SCF Done:  E(RB3LYP) =  -382.214636077     A.U. after   14 cycles
            NFock= 14  Conv=0.46D-08     -V/T= 2.0175
 DoSCS=F DFT=T ScalE2(SS,OS)=  1.000000  1.000000
 Range of M.O.s used for correlation:     1    60
 NBasis=    60 NAE=    35 NBE=    35 NFC=     0 NFV=     0
 NROrb=     60 NOA=    35 NOB=    35 NVA=    25 NVB=    25
 Symmetrizing basis deriv contribution to polar:
 IMax=3 JMax=2 DiffMx= 0.00D+00
 Calling FoFJK, ICntrl=      2127 FMM=F ISym2X=0 I1Cent= 0 IOpClX= 0 NMat=1 NMatS=1 NMatT=0.
"""

CORRECTOR = """ Do projection in correction step
 Using fifth order polynomial potential fitting
 Use Bulirsch-Stoer Integration Method First
 The MW distances (sqrt(amu)*bohr) between:
   1st base point and 2nd base point   0.2518502981D+00
   1st base point and start point      0.2291481550D-14
   2nd base point and start point      0.2518502981D+00
   1st base point and end point        0.2518283530D+00
   2nd base point and end point        0.1890929935D-03
   start point and end point           0.2518283530D+00
 Energy from last cycle -0.3821208818D+03 A.U.
 Energy from this cycle -0.3821208820D+03 A.U.
 Energy difference (2nd-5th)  0.0000000000D+00 A.U.
 Correct distance  0.1890929935D-03 sqrt(amu)*Bohr
"""


def forces(mol, rng):
    out = [RULE67, " Center     Atomic                   Forces (Hartrees/Bohr)\n",
           " Number     Number              X              Y              Z\n", RULE67]
    for i in range(mol.natm):
        out.append(" %6d %8d       %15.9f%15.9f%15.9f\n"
                   % (i + 1, mol.z[i], rng.uniform(-0.1, 0.1), rng.uniform(-0.1, 0.1),
                      rng.uniform(-0.1, 0.1)))
    out.append(RULE67)
    out.append(" Cartesian Forces:  Max     0.115098674 RMS     0.036409619\n")
    return "".join(out)


def eigenvalues(mol, rng):
    n = 3 * mol.natm
    vals = sorted(rng.uniform(-0.02, 0.7) for _ in range(n))
    out = [" Eigenvalues of Mass-weighted Force Constants in hartree/(bohr**2*amu):\n"]
    for k in range(0, n, 4):
        out.append("".join("%19.8E" % v for v in vals[k:k + 4]).replace("E", "D") + "\n")
    return "".join(out)


def dynamics_section(title_fmt, mol, geom, rng):
    """A summary or predicted section; its step number is left as {step}."""
    return (title_fmt +
            " Time (fs)  %11.6f\n" % rng.uniform(0, 50) +
            " EKin =       0.0844319; EPot =    -382.2053137; ETot =    -382.1208818 A.U.\n"
            " Angular momentum (instantaneous)\n"
            "   JX = -0.4277583286D+02  JY =  0.1712887129D+02  JZ = -0.1052682640D+03\n"
            " Jtot =  0.1149111723D+03 H-BAR;  J (Quantum Number) =  0.1144122601D+03\n"
            " Total energy  -3.821209D+02 A.U.\n"
            " Total angular momentum   1.149112D+02 h-bar\n"
            " Cartesian coordinates: (bohr)\n" + ixyz_lines(geom) +
            " MW cartesian velocity: (sqrt(amu)*bohr/sec)\n" + ixyz_lines(velocities(mol.natm, rng)))


def step_template(mol, rng):
    """One step block with {step}, {next} and {traj} left to fill."""
    geom = mol.geometry(rng)
    predicted = mol.geometry(rng)
    return (
        "\n" + dynamics_section(" Summary information for step {step:6d}\n", mol, geom, rng) +
        " Next step-size   0.2500000000D+00 sqrt(amu)*bohr\n"
        " Do projection in prediction step\n"
        " Use Bulirsch-Stoer Integration Method First\n"
        " Energy from last cycle -0.3821208818D+03 A.U.\n"
        " Energy from this cycle -0.3821208847D+03 A.U.\n"
        " Predict stepsize   0.2500000000D+00 sqrt(amu)*bohr\n"
        " Time increment   0.6177228148D+00 femtosec\n\n" +
        dynamics_section(" Predicted information for step {next:6d}\n", mol, predicted, rng) +
        SEP + " \n" + atom_table(mol, predicted) + distance_matrix(mol, predicted) + SCF +
        forces(mol, rng) + SEP +
        " Trajectory Number {traj:5d}    Step Number {next:5d}\n\n" +
        eigenvalues(mol, rng) + CORRECTOR +
        " Gradient from poly-fit:\n" + ixyz_lines(velocities(mol.natm, rng)) +
        " Gradient from 2nd-fit:\n" + ixyz_lines(velocities(mol.natm, rng)))


def header(mol, rng, count_line):
    geom = mol.geometry(rng)
    h = (" Entering Gaussian System, Link 0=g09\n"
         " Initial command:\n /opt/g09/l1.exe /scratch/Gau-2620.inp -scrdir=/scratch/\n"
         " Entering Link 1 = /opt/g09/l1.exe PID=      2620.\n\n"
         " ******************************************\n"
         " Gaussian 09:  EM64L-G09RevD.01 24-Apr-2013\n"
         " ******************************************\n"
         " %chk=run.chk\n ----------------------------------------------------------\n"
         " #p b3lyp/sto-3g BOMD=(MaxPoints=50000, Ntraj=1, Update=15, RTemp=298)\n"
         " ----------------------------------------------------------\n" + SEP +
         " ------------------------------------------------------------------------\n"
         " INPUT DATA FOR L118\n"
         " ------------------------------------------------------------------------\n\n"
         " General parameters:\n"
         " Max. points for each Traj.   =   50000\n")
    if count_line:
        h += " Total Number of Trajectories =       1\n"
    h += (" Random Number Generator Seed =  398465\n"
          " Trajectory Step Size         =   0.250 sqrt(amu)*bohr\n" + SEP +
          atom_table(mol, geom) + distance_matrix(mol, geom) + SCF + forces(mol, rng) +
          eigenvalues(mol, rng) +
          " Get start point for trajectory     1\n\n"
          " Start point information \n"
          " Time (fs)     0.000000\n"
          " EKin =       0.0831079; EPot =    -382.2053114; ETot =    -382.1222034 A.U.\n"
          " Cartesian coordinates: (bohr)\n" + ixyz_lines(geom) +
          " MW cartesian velocity: (sqrt(amu)*bohr/sec)\n" +
          ixyz_lines(velocities(mol.natm, rng)) + SEP)
    return h


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("output")
    ap.add_argument("size", type=size_arg)
    ap.add_argument("--atoms", type=int, default=20)
    ap.add_argument("--no-count-line", action="store_true",
                    help='leave out the "Total Number of Trajectories =" line')
    ap.add_argument("--seed", type=int, default=398465)
    args = ap.parse_args()

    rng = random.Random(args.seed)
    mol = Molecule(args.atoms, rng)
    templates = [step_template(mol, rng) for _ in range(VARIANTS)]
    tail = "\n Normal termination of Gaussian 09 at Thu Jun  2 12:00:00 2016.\n"

    with open(args.output, "w", buffering=1 << 22) as f:
        text = header(mol, rng, not args.no_count_line)
        f.write(text)
        written = len(text)
        step = 2
        while written + len(tail) < args.size:
            block = templates[step % VARIANTS].format(step=step, next=step + 1, traj=1)
            f.write(block)
            written += len(block)
            step += 1
        f.write(tail)
    print("%s: %d bytes, %d step summaries, %d atoms" % (args.output, written + len(tail),
                                                       step - 2, args.atoms))


if __name__ == "__main__":
    main()
