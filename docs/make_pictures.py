#!/usr/bin/env python3
"""Renders the pictures of the README from a real run of the main example.

Runs ZARPEL on a copy of examples/gauss3.par with the console switched on, the chain
file written (gpar 2) and one contour request added, and types the console commands
that draw the fit with its residuals, the chi-square evolution, a marginal
distribution, the chi-square contour map and the corner plot of every fitted pair. The program runs without a display (DISPLAY and GNUTERM unset) and with
ZARPEL_PICTURES=png, so it has the installed gnuplot write each picture to a PNG file
of its own (f1.png, chi.png, gpar5.png, ct1.png, corner.png), exactly as a user without a screen
gets them; those files are copied into docs/.

    python3 docs/make_pictures.py [path/to/ZARPEL]

Needs gnuplot with the pngcairo terminal (Debian: gnuplot-nox).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"

# Picture the program writes -> picture in docs/.
PICTURES = {
    "f1.png": "fit.png",
    "chi.png": "chi.png",
    "gpar5.png": "marginal.png",
    "ct1.png": "contour.png",
    "corner.png": "corner.png",
}

# The console session: distributions, the contour map, then one picture each.
KEYS = ["cgpar", "cc", "p1", "pchi", "pgpar", "5", "pc", "1", "corner", "end"]

# centre1 (5) against sigma1 (6), on a grid fine enough for the 68.3 % region.
CONTOUR = ("    1  !Num. contornos\n"
           "  5  6  ct_centre1_sigma1.dat\n"
           "  24.85000  25.15000   2.40000   2.64000   0.00500   0.00400\n")


def main():
    program = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "ZARPEL").resolve()
    if shutil.which("gnuplot") is None:
        sys.exit("gnuplot is not installed (Debian: apt-get install gnuplot-nox)")
    with tempfile.TemporaryDirectory(prefix="zarpel-pictures-") as tmp:
        work = pathlib.Path(tmp)
        for f in ("gauss3.par", "gauss3.dat"):
            shutil.copy(ROOT / "examples" / f, work / f)
        par = (work / "gauss3.par").read_text().splitlines(keepends=True)
        # First record: title, interactive 1 (the console), plt 1 (write the scripts).
        par[0] = "     gauss3          1   1   1  !title,interactive(0:no/1:yes),plt (0:read/1:gen),nfunc\n"
        # gpar 2: the chain file, one record per cycle, which the corner plot reads.
        par[8] = par[8].replace("   2    1    50.0", "   2    2    50.0", 1)
        text = "".join(par).replace("    0  !Num. contornos\n", CONTOUR)
        (work / "gauss3.par").write_text(text)

        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "GNUTERM")}
        env["ZARPEL_PICTURES"] = "png"
        run = subprocess.run([str(program), "gauss3.par"], cwd=work, env=env, text=True,
                             input="\n".join(KEYS) + "\n", capture_output=True)
        if run.returncode != 0:
            sys.stderr.write(run.stdout[-3000:] + run.stderr)
            sys.exit(f"ZARPEL ended with status {run.returncode}")
        if run.stderr.strip():
            sys.stderr.write(run.stderr)
            sys.exit("gnuplot reported errors")
        DOCS.mkdir(exist_ok=True)
        for made, name in PICTURES.items():
            if not (work / made).exists():
                sys.stderr.write(run.stdout[-3000:])
                sys.exit(f"the program wrote no {made}")
            shutil.copy(work / made, DOCS / name)
            print(DOCS / name)


if __name__ == "__main__":
    main()
