#!/usr/bin/env python3
"""Renders the pictures of the README from a real run of the main example.

Runs ZARPEL on a copy of examples/gauss3.par with the console switched on and one
contour request added, types the console commands that draw the fit, the chi-square
evolution, a marginal distribution and a contour map, and turns each gnuplot script the
program writes into a PNG under docs/. The program's own gnuplot call is caught by a
small stand-in on the search path that hands the script, with a PNG terminal in front
and without its "pause -1", to the real gnuplot.

    python3 docs/make_pictures.py [path/to/ZARPEL]

Needs gnuplot with the pngcairo terminal (Debian: gnuplot-nox).
"""
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"

# Script the console writes -> picture in docs/.
PICTURES = {
    "f.plt": "fit.png",
    "chi.plt": "chi.png",
    "gpar.plt": "marginal.png",
    "ct.plt": "contour.png",
}

# The console session: distributions, the contour map, then one picture each.
KEYS = ["cgpar", "cc", "p1", "pchi", "pgpar", "5", "pc", "1", "end"]

# centre1 (5) against sigma1 (6), around the values the example finds.
CONTOUR = ("    1  !Num. contornos\n"
           "  5  6  ct_centre1_sigma1.dat\n"
           "  24.60000  25.40000   2.10000   2.90000   0.02000   0.02000\n")

STAND_IN = """#!{python}
import subprocess, sys
pictures = {pictures!r}
script = sys.argv[-1]
name = pictures.get(script)
if name is None:
    sys.exit(0)
text = open(script).read().replace(" pause -1\\n", "")
head = "set terminal pngcairo size 800,560 font ',11'\\nset output '{docs}/" + name + "'\\n"
subprocess.run([{gnuplot!r}], input=head + text, text=True, check=True)
"""


def main():
    program = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "ZARPEL").resolve()
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        sys.exit("gnuplot is not installed (Debian: apt-get install gnuplot-nox)")
    with tempfile.TemporaryDirectory(prefix="zarpel-pictures-") as tmp:
        work = pathlib.Path(tmp)
        for f in ("gauss3.par", "gauss3.dat"):
            shutil.copy(ROOT / "examples" / f, work / f)
        par = (work / "gauss3.par").read_text().splitlines(keepends=True)
        # First record: title, interactive 1 (the console), plt 1 (write the scripts).
        par[0] = "     gauss3          1   1   1  !title,interactive(0:no/1:yes),plt (0:read/1:gen),nfunc\n"
        text = "".join(par).replace("    0  !Num. contornos\n", CONTOUR)
        (work / "gauss3.par").write_text(text)

        bin_dir = work / "bin"
        bin_dir.mkdir()
        stand_in = bin_dir / "gnuplot"
        stand_in.write_text(STAND_IN.format(python=sys.executable, pictures=PICTURES,
                                            docs=DOCS, gnuplot=gnuplot))
        stand_in.chmod(stand_in.stat().st_mode | stat.S_IXUSR)
        env = dict(os.environ, PATH=f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}")
        DOCS.mkdir(exist_ok=True)
        run = subprocess.run([str(program), "gauss3.par"], cwd=work, env=env, text=True,
                             input="\n".join(KEYS) + "\n", capture_output=True)
        if run.returncode != 0:
            sys.stderr.write(run.stdout[-3000:] + run.stderr)
            sys.exit(f"ZARPEL ended with status {run.returncode}")
    for name in PICTURES.values():
        print(DOCS / name)


if __name__ == "__main__":
    main()
