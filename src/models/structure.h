// Structure models of small rigid molecules in the liquid (model numbers 1 to 6):
// the molecular structure factor S(Q) for function 1 and the radial distribution for
// function 2, both from one intramolecular geometry built from the fitted distances.
//
// Every routine reads fixed positions of the shared parameter vector:
//   p1            scale (the radial scale of model 2 is p38, the structure-factor
//                 scale of models 5 and 6 is p29)
//   p2 .. p7      radial background P5(r) = p2 + p3 r + ... + p7 r^5, outside the scale
//   p8 .. p14     structure-factor background B6(Q) = p8 + ... + p14 Q^6 (model 1: B4,
//                 p8 .. p12), inside the scale except in model 2
//   p15 upward    distances, widths (and, model 2, the gauche fraction and torsion)
// Each call rebuilds the geometry from par; nothing is kept between calls and nothing
// is allocated. Distances that admit no geometry, a zero width or Q = 0 give a value
// that is not finite; it is returned as it is.
#pragma once

#include <array>
#include <iosfwd>
#include <string_view>

#include "models/context.h"
#include "input/state.h"

namespace zarpel {

// P5(r) = p2 + p3 r + p4 r^2 + p5 r^3 + p6 r^4 + p7 r^5, the radial background, in
// Horner's form. The one form of it: the radial routines add it, and for a convolved
// radial distribution the dispatcher removes it before the convolution and `conv`
// adds it back, so an all-zero resolution gives exactly this value.
inline double radial_background(const ParVec& p, double r) {
  return p(2) + r * (p(3) + r * (p(4) + r * (p(5) + r * (p(6) + r * p(7)))));
}

// ------------------------------------------------------------ model routines
// (ec, x, y, par): x is Q (sq*) or r (rdf*); the rdf routines read the grid step of
// a convolution (narrow pairs, models/gridlines.h), nothing else of the context is read.
void sq11(const EvalContext& ec, double x, double& y, const ParVec& par);
void rdf11(const EvalContext& ec, double x, double& y, const ParVec& par);
void sq12(const EvalContext& ec, double x, double& y, const ParVec& par);
void rdf12(const EvalContext& ec, double x, double& y, const ParVec& par);
void sqccl4(const EvalContext& ec, double x, double& y, const ParVec& par);
void rdfccl4(const EvalContext& ec, double x, double& y, const ParVec& par);
void sqtransh(const EvalContext& ec, double x, double& y, const ParVec& par);
void rdftransh(const EvalContext& ec, double x, double& y, const ParVec& par);
void sqtransd(const EvalContext& ec, double x, double& y, const ParVec& par);
void rdftransd(const EvalContext& ec, double x, double& y, const ParVec& par);
// Model 3 has no structure routines: both stop the run (status 1) with
// `kModel3Message`. The run sequence refuses model 3 before the chain starts, so a run
// never gets here.
void sqbzp(const EvalContext& ec, double x, double& y, const ParVec& par);
void rdfbzp(const EvalContext& ec, double x, double& y, const ParVec& par);

inline constexpr std::string_view kModel3Message =
    "Model 3 (BZP) has no structure routines: it cannot be fitted.";

// Stops the run (Stop status 1 with kModel3Message) when function 1 or 2 of the par
// file uses model 3; the only functions a structure model is evaluated for.
void check_structure_models(const FitSetup& setup);

// ------------------------------------------------------------ geometry
struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};
double distance(const Vec3& a, const Vec3& b);

// One kind of atom pair: its distance, width (standard deviation of the pair
// distance) and weight n b_i b_j / 100.
struct Term {
  double d = 0.0, s = 0.0, w = 0.0;
};

// Model 1, CCl3-CClF2 staggered: C0 bears Cl0, Cl1, Cl2; C5 bears Cl5, F1, F2.
struct Freon11Atoms {
  Vec3 c0, c5, cl0, cl1, cl2, f1, f2, cl5;
};
Freon11Atoms freon11_atoms(const ParVec& par);
// The 18 terms in the order of the model's term table; labels in `kFreon11Labels`.
using Freon11Terms = std::array<Term, 18>;
void freon11_terms(const ParVec& par, Freon11Terms& t);
extern const std::array<std::string_view, 18> kFreon11Labels;

// Model 2, CCl2F-CCl2F: the trans conformer (Cb bears Cl1, Cl2, F1; Ca their images
// Cl3, Cl4, F2 through the centre) and the gauche one (Cb bears F, ClA, ClB; Ca their
// partners F', ClA', ClB' placed by the torsion p16).
struct Freon12Atoms {
  Vec3 ca, cb;
  Vec3 cl1, cl2, f1, cl3, cl4, f2;  // trans
  Vec3 f, cla, clb, fp, clap, clbp;  // gauche (fp, clap, clbp: F', ClA', ClB')
};
Freon12Atoms freon12_atoms(const ParVec& par);
using Freon12Trans = std::array<Term, 11>;
using Freon12Gauche = std::array<Term, 15>;
void freon12_terms(const ParVec& par, Freon12Trans& trans, Freon12Gauche& gauche);

// Model 4, CCl4: C-Cl and Cl...Cl.
void ccl4_terms(const ParVec& par, std::array<Term, 2>& t);

// Models 5 and 6, planar trans ClXC=CXCl, X = H (deuterium = false) or D (true);
// terms in the order C=C, C-Cl, C-X, C...Cl across, C...X across, Cl...X on one
// carbon, Cl...Cl, X...X, Cl...X across.
void trans_terms(const ParVec& par, bool deuterium, std::array<Term, 9>& t);

// ------------------------------------------------------------ geometry writers
// Called by outwrite in modes 10 (distance listing) and 20 (coordinate files).
//
// writedfr11, mode 10: "d.dat" (in the working directory, or <first four characters
// of folder>/d.dat when folder begins with "t") with label, distance and width of the
// 18 terms, and the distance table on `screen`; mode 20: "molec.xyz". Other modes:
// nothing.
void writedfr11(std::string_view folder, const ParVec& par, int mode, std::ostream& screen);
// writedfr12, mode 20: "molecg.xyz" (gauche), then "molect.xyz" (trans). Other modes:
// nothing.
void writedfr12(std::string_view folder, const ParVec& par, int mode);
// writedbzp, every call: "pelotudo" on the screen, then `pause`.
void writedbzp(std::string_view folder, const ParVec& par, int mode, Platform& pf);

}  // namespace zarpel
