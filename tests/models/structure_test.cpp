// The structure models 1 to 6 against molecules built independently: every molecule
// is put together here from its bond lengths, bond angles and azimuths with plain
// vector algebra, its distances handed to the model as parameters, and then
//  * every position and every computed distance of the model is compared with the
//    molecule's own (1e-9);
//  * S(Q) and the radial function are compared with the Debye sums over all atom
//    pairs of the molecule, with pair weights from the scattering lengths, so the
//    term tables (pair counts, weights, normalisers) are checked as a whole.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "models/grid.h"
#include "models/model_call.h"
#include "models/models.h"
#include "models/structure.h"
#include "scratch.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

using testing::get_file;
using testing::lines_of;
using testing::ScratchDir;

constexpr double kGeom = 1e-9;  // positions and distances
constexpr double kDeg = 3.141592653589793 / 180.0;

// ------------------------------------------------------------ an independent molecule

enum Element { C, Cl, F, H, D };
// Coherent neutron scattering lengths in fm.
double b_of(Element e) {
  switch (e) {
    case C: return 6.646;
    case Cl: return 9.577;
    case F: return 5.654;
    case H: return -3.739;
    case D: return 6.671;
  }
  return 0.0;
}

struct Atom {
  Element e;
  Vec3 r;
};

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 neg(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
double dist(const Vec3& a, const Vec3& b) {
  return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

// A substituent of the carbon at height zc on the z axis, bonded with length `len`,
// bond angle `angle` (degrees) to the other carbon (which lies on the side `other` =
// +1 above, -1 below) and azimuth `phi` (degrees) about the axis.
Vec3 substituent(double zc, int other, double len, double angle, double phi) {
  const double a = angle * kDeg, p = phi * kDeg;
  return {len * std::sin(a) * std::cos(p), len * std::sin(a) * std::sin(p),
          zc + other * len * std::cos(a)};
}

// Half turn about the horizontal axis at azimuth t (radians): v -> 2 (u.v) u - v.
Vec3 half_turn(const Vec3& v, double t) {
  const double ux = std::cos(t), uy = std::sin(t);
  const double dot = ux * v.x + uy * v.y;
  return {2 * dot * ux - v.x, 2 * dot * uy - v.y, -v.z};
}

// Dihedral angle a-b-c-d in degrees, from the normals of the two planes.
double dihedral(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  auto sub = [](const Vec3& p, const Vec3& q) { return Vec3{p.x - q.x, p.y - q.y, p.z - q.z}; };
  auto cross = [](const Vec3& p, const Vec3& q) {
    return Vec3{p.y * q.z - p.z * q.y, p.z * q.x - p.x * q.z, p.x * q.y - p.y * q.x};
  };
  auto dot = [](const Vec3& p, const Vec3& q) { return p.x * q.x + p.y * q.y + p.z * q.z; };
  const Vec3 b1 = sub(b, a), b2 = sub(c, b), b3 = sub(d, c);
  const Vec3 n1 = cross(b1, b2), n2 = cross(b2, b3);
  const Vec3 m = cross(n1, b2);
  const double bl = std::sqrt(dot(b2, b2));
  return std::atan2(dot(m, n2) / bl, dot(n1, n2)) / kDeg;
}

// Debye sums over all pairs of a molecule, every pair broadened by the same width s:
//   S(Q) = sum b_i b_j/100 sin(Q d)/(Q d) exp(-(Q s)^2/2) / N,
//   G(r) = sum b_i b_j/100 exp(-(r-d)^2/(2 s^2)) / (s sqrt(2 pi)) / N,
// N = sum b_i b_j/100 over the same pairs.
struct Debye {
  double norm = 0.0;
  double sq(const std::vector<Atom>& m, double q, double s) {
    double v = 0.0;
    norm = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i)
      for (std::size_t j = i + 1; j < m.size(); ++j) {
        const double w = b_of(m[i].e) * b_of(m[j].e) / 100.0, d = dist(m[i].r, m[j].r);
        norm += w;
        v += w * std::sin(q * d) / (q * d) * std::exp(-q * q * s * s / 2);
      }
    return v / norm;
  }
  double g(const std::vector<Atom>& m, double r, double s) {
    double v = 0.0;
    norm = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i)
      for (std::size_t j = i + 1; j < m.size(); ++j) {
        const double w = b_of(m[i].e) * b_of(m[j].e) / 100.0, d = dist(m[i].r, m[j].r);
        norm += w;
        v += w * std::exp(-(r - d) * (r - d) / (2 * s * s)) / (s * std::sqrt(2 * 3.141592653589793));
      }
    return v / norm;
  }
};

void expect_near(const Vec3& got, const Vec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, kGeom) << what;
  EXPECT_NEAR(got.y, want.y, kGeom) << what;
  EXPECT_NEAR(got.z, want.z, kGeom) << what;
}

// Background coefficients that are not zero, so their placement shows.
void set_backgrounds(ParVec& p) {
  const double bg[] = {0.3, -0.02, 0.004, 0.0005, -0.00002, 0.000001};
  for (int n = 0; n < 6; ++n) p(2 + n) = bg[n];
  const double bq[] = {0.01, -0.003, 0.0007, -0.00004, 0.000002, 0.0000001, -0.00000001};
  for (int n = 0; n < 7; ++n) p(8 + n) = bq[n];
}
double p5(const ParVec& p, double r) {
  double v = 0.0;
  for (int n = 0; n <= 5; ++n) v += p(2 + n) * std::pow(r, n);
  return v;
}
double poly_q(const ParVec& p, double q, int degree) {
  double v = 0.0;
  for (int n = 0; n <= degree; ++n) v += p(8 + n) * std::pow(q, n);
  return v;
}

// ------------------------------------------------------------ model 1

// A staggered CCl3-CClF2 of the model's symmetry (mirror plane xz), with bond
// lengths and angles that are not ideal, so no distance follows from another by
// accident.
struct Freon11 {
  double h = 0.78;
  Vec3 c0{0, 0, -0.78}, c5{0, 0, 0.78};
  Vec3 cl0 = substituent(-h, +1, 1.77, 109.0, 0.0);
  Vec3 cl1 = substituent(-h, +1, 1.76, 110.5, 118.0);
  Vec3 cl2 = substituent(-h, +1, 1.76, 110.5, -118.0);
  Vec3 cl5 = substituent(h, -1, 1.75, 111.0, 180.0);
  Vec3 f1 = substituent(h, -1, 1.32, 108.5, 61.0);
  Vec3 f2 = substituent(h, -1, 1.32, 108.5, -61.0);

  void set(ParVec& p) const {
    p(15) = dist(c5, f1);
    p(16) = dist(c0, c5);
    p(17) = dist(c0, cl0);
    p(18) = dist(c0, cl1);
    p(19) = dist(c5, cl5);
    p(20) = dist(f1, f2);
    p(21) = dist(c0, cl5);
    p(22) = dist(cl1, cl2);
    p(23) = dist(cl1, cl5);
    p(24) = dist(cl1, f2);
    p(25) = dist(cl0, cl5);
  }
  std::vector<Atom> atoms() const {
    return {{C, c0}, {C, c5}, {Cl, cl0}, {Cl, cl1}, {Cl, cl2}, {F, f1}, {F, f2}, {Cl, cl5}};
  }
};

TEST(StructureModel1, StaggeredMoleculeGivesBackItsOwnGeometry) {
  const Freon11 mol;
  ParVec p;
  mol.set(p);
  const Freon11Atoms m = freon11_atoms(p);
  expect_near(m.c0, mol.c0, "C0");
  expect_near(m.c5, mol.c5, "C5");
  expect_near(m.cl0, mol.cl0, "Cl0");
  expect_near(m.cl1, mol.cl1, "Cl1");
  expect_near(m.cl2, mol.cl2, "Cl2");
  expect_near(m.cl5, mol.cl5, "Cl5");
  expect_near(m.f1, mol.f1, "F1");
  expect_near(m.f2, mol.f2, "F2");

  // Every term's distance is the molecule's distance of its pair.
  const struct {
    const char* label;
    Vec3 a, b;
  } pairs[] = {
      {"dc5f1", mol.c5, mol.f1},    {"dc0c5", mol.c0, mol.c5},    {"dc0cl0", mol.c0, mol.cl0},
      {"dc0cl1", mol.c0, mol.cl1},  {"dc5cl5", mol.c5, mol.cl5},  {"df1f2", mol.f1, mol.f2},
      {"dc0f1", mol.c0, mol.f1},    {"df1cl5", mol.f1, mol.cl5},  {"dc0cl5", mol.c0, mol.cl5},
      {"dcl0c5", mol.cl0, mol.c5},  {"dcl1c5", mol.cl1, mol.c5},  {"dcl1cl2", mol.cl1, mol.cl2},
      {"dcl0cl1", mol.cl0, mol.cl1}, {"dcl0f1", mol.cl0, mol.f1}, {"dcl1f1", mol.cl1, mol.f1},
      {"dcl1f2", mol.cl1, mol.f2},  {"dcl1cl5", mol.cl1, mol.cl5}, {"dcl0cl5", mol.cl0, mol.cl5},
  };
  Freon11Terms t;
  freon11_terms(p, t);
  for (std::size_t n = 0; n < t.size(); ++n) {
    EXPECT_EQ(kFreon11Labels[n], pairs[n].label);
    EXPECT_NEAR(t[n].d, dist(pairs[n].a, pairs[n].b), kGeom) << pairs[n].label;
  }
  // "dcl1f1" is the fluorine on Cl1's side, not the anti one.
  EXPECT_LT(t[14].d, t[15].d);
}

TEST(StructureModel1, CurvesAreTheDebyeSumsOfTheMolecule) {
  const Freon11 mol;
  ParVec p;
  mol.set(p);
  const double s = 0.07;
  for (int n = 26; n <= 37; ++n) p(n) = s;
  p(1) = 1.7;
  set_backgrounds(p);
  Debye db;
  for (double q : {0.3, 1.1, 2.7, 6.0, 13.5}) {
    double y;
    sq11(testing::ec(1, 40), q, y, p);
    const double want = p(1) * (db.sq(mol.atoms(), q, s) - poly_q(p, q, 4));
    EXPECT_NEAR(y, want, 1e-12) << "Q " << q;
  }
  EXPECT_NEAR(db.norm, 17.19133342, 5e-8);
  for (double r : {1.3, 1.76, 2.5, 2.9, 4.3}) {
    double y;
    rdf11(testing::ec(1, 40), r, y, p);
    EXPECT_NEAR(y, p5(p, r) + p(1) * db.g(mol.atoms(), r, s), 1e-10) << "r " << r;
  }
  // Model 1 reads neither p13 nor p14.
  double before, after;
  sq11(testing::ec(1, 40), 2.0, before, p);
  p(13) = 5.0;
  p(14) = -3.0;
  sq11(testing::ec(1, 40), 2.0, after, p);
  EXPECT_EQ(before, after);
}

// ------------------------------------------------------------ model 2

// Both conformers of CCl2F-CCl2F share the C-C, C-F and C-Cl bonds and the Cl...F
// distance on one carbon (the F and ClA azimuths lie 118 degrees apart in both).
struct Freon12 {
  double h = 0.775;
  double torsion = 67.0;  // F-C-C-F' of the gauche conformer
  Vec3 ca{0, 0, -0.775}, cb{0, 0, 0.775};
  // trans: Cb bears Cl1, Cl2, F1; Ca their images through the centre
  Vec3 cl1 = substituent(h, -1, 1.76, 110.0, 62.0);
  Vec3 cl2 = substituent(h, -1, 1.76, 110.0, -62.0);
  Vec3 f1 = substituent(h, -1, 1.35, 108.0, 180.0);
  // gauche: Cb bears F, ClA, ClB; Ca the half-turn partners
  Vec3 f = substituent(h, -1, 1.35, 108.0, 0.0);
  Vec3 cla = substituent(h, -1, 1.76, 110.0, -118.0);
  Vec3 clb = substituent(h, -1, 1.76, 111.5, 123.0);
  Vec3 fp = half_turn(f, torsion * kDeg / 2);
  Vec3 clap = half_turn(cla, torsion * kDeg / 2);
  Vec3 clbp = half_turn(clb, torsion * kDeg / 2);

  void set(ParVec& p) const {
    p(16) = torsion;
    p(17) = dist(ca, cb);
    p(18) = dist(cb, f1);
    p(19) = dist(ca, cl1);
    p(20) = dist(cl1, f1);
    p(21) = dist(cb, cl1);
    p(22) = dist(cl1, cl2);
    p(23) = dist(ca, f);
    p(24) = dist(ca, cla);
    p(25) = dist(ca, clb);
    p(26) = dist(cla, clb);
  }
  std::vector<Atom> trans() const {
    return {{C, ca}, {C, cb}, {Cl, cl1}, {Cl, cl2}, {F, f1}, {Cl, neg(cl1)}, {Cl, neg(cl2)}, {F, neg(f1)}};
  }
  std::vector<Atom> gauche() const {
    return {{C, ca}, {C, cb}, {F, f}, {Cl, cla}, {Cl, clb}, {F, fp}, {Cl, clap}, {Cl, clbp}};
  }
};

TEST(StructureModel2, BothConformersGiveBackTheirOwnGeometry) {
  const Freon12 mol;
  ParVec p;
  mol.set(p);
  // The set-up itself: equal F...Cl on one carbon in both conformers, a real torsion.
  ASSERT_NEAR(dist(mol.f, mol.cla), p(20), 1e-12);
  ASSERT_NEAR(dihedral(mol.f, mol.cb, mol.ca, mol.fp), mol.torsion, 1e-9);
  ASSERT_GT(std::fabs(p(25) - p(19)), 0.01);

  const Freon12Atoms m = freon12_atoms(p);
  expect_near(m.ca, mol.ca, "Ca");
  expect_near(m.cb, mol.cb, "Cb");
  expect_near(m.cl1, mol.cl1, "Cl1");
  expect_near(m.cl2, mol.cl2, "Cl2");
  expect_near(m.f1, mol.f1, "F1");
  expect_near(m.cl3, neg(mol.cl1), "Cl3");
  expect_near(m.cl4, neg(mol.cl2), "Cl4");
  expect_near(m.f2, neg(mol.f1), "F2");
  expect_near(m.f, mol.f, "F");
  expect_near(m.cla, mol.cla, "ClA");
  expect_near(m.clb, mol.clb, "ClB");
  expect_near(m.fp, mol.fp, "F'");
  expect_near(m.clap, mol.clap, "ClA'");
  expect_near(m.clbp, mol.clbp, "ClB'");
  // ClB sits at p21 from Cb, p25 from Ca and p26 from ClA although p25 differs from p19.
  EXPECT_NEAR(dist(m.clb, m.cb), p(21), kGeom);
  EXPECT_NEAR(dist(m.clb, m.ca), p(25), kGeom);
  EXPECT_NEAR(dist(m.clb, m.cla), p(26), kGeom);

  Freon12Trans t;
  Freon12Gauche g;
  freon12_terms(p, t, g);
  const double trans_d[] = {dist(mol.ca, mol.cb),         p(21), p(18), dist(mol.ca, mol.f1),
                            p(19),                        p(20), p(22), dist(mol.cl1, neg(mol.f1)),
                            dist(mol.cl1, neg(mol.cl2)),  dist(mol.f1, neg(mol.f1)),
                            dist(mol.cl1, neg(mol.cl1))};
  for (std::size_t n = 0; n < t.size(); ++n) EXPECT_NEAR(t[n].d, trans_d[n], kGeom) << "trans " << n;
  const double gauche_d[] = {p(17), p(21), p(18), p(23), dist(mol.f, mol.clb), p(20),
                             dist(mol.f, mol.fp), p(25), p(24), p(26), dist(mol.f, mol.clbp),
                             dist(mol.cla, mol.clbp), dist(mol.cla, mol.clap),
                             dist(mol.f, mol.clap), dist(mol.clb, mol.clbp)};
  for (std::size_t n = 0; n < g.size(); ++n) EXPECT_NEAR(g[n].d, gauche_d[n], kGeom) << "gauche " << n;
}

TEST(StructureModel2, CurvesAreTheConformerMixtureOfDebyeSums) {
  const Freon12 mol;
  ParVec p;
  mol.set(p);
  const double s = 0.06;
  for (int n = 27; n <= 37; ++n) p(n) = s;
  p(1) = 1.3;   // structure-factor scale
  p(38) = 0.8;  // radial scale
  set_backgrounds(p);
  Debye db;
  for (double f : {0.0, 0.35, 1.0}) {
    p(15) = f;
    for (double q : {0.4, 1.9, 5.5, 12.0}) {
      double y;
      sq12(testing::ec(1, 40), q, y, p);
      const double mix = (1 - f) * db.sq(mol.trans(), q, s) + f * db.sq(mol.gauche(), q, s);
      // The background stands outside the scale.
      EXPECT_NEAR(y, p(1) * mix - poly_q(p, q, 6), 1e-12) << "f " << f << " Q " << q;
    }
    for (double r : {1.35, 2.4, 2.9, 3.6, 4.6}) {
      double y;
      rdf12(testing::ec(1, 40), r, y, p);
      const double mix = (1 - f) * db.g(mol.trans(), r, s) + f * db.g(mol.gauche(), r, s);
      EXPECT_NEAR(y, p5(p, r) + p(38) * mix, 1e-10) << "f " << f << " r " << r;
    }
  }
  EXPECT_NEAR(db.norm, 17.19133342, 5e-8);
}

// With f = 0 only the trans terms count and with f = 1 only the gauche ones: the
// other conformer's parameters change nothing. Regression: values of the unused
// conformer that admit no geometry (here 7 % longer, or zero) made the whole curve
// not-a-number through 0 times NaN.
TEST(StructureModel2, EachConformerAloneIgnoresTheOthersParameters) {
  const Freon12 mol;
  ParVec base;
  mol.set(base);
  for (int n = 27; n <= 37; ++n) base(n) = 0.05 + 0.003 * n;
  base(1) = 1.0;
  base(38) = 1.0;
  const struct {
    double f;
    std::vector<int> ignored;
  } cases[] = {{0.0, {16, 23, 24, 25, 26}}, {1.0, {19, 22}}};
  for (const auto& c : cases) {
    ParVec p = base;
    p(15) = c.f;
    for (double change : {1.0002, 1.07, 0.0}) {
      ParVec q = p;
      for (int n : c.ignored) q(n) = base(n) * change;
      for (double x : {0.8, 2.2, 3.1, 4.4}) {
        double a, b;
        sq12(testing::ec(1, 40), x, a, p);
        sq12(testing::ec(1, 40), x, b, q);
        EXPECT_EQ(a, b) << "S(Q) f " << c.f << " change " << change << " x " << x;
        rdf12(testing::ec(1, 40), x, a, p);
        rdf12(testing::ec(1, 40), x, b, q);
        EXPECT_EQ(a, b) << "g(r) f " << c.f << " change " << change << " x " << x;
      }
    }
    // And the parameters that do count change the curve.
    ParVec u = p;
    u(c.f == 0.0 ? 19 : 24) += 0.05;
    double a, b;
    rdf12(testing::ec(1, 40), 3.0, a, p);
    rdf12(testing::ec(1, 40), 3.0, b, u);
    EXPECT_NE(a, b) << "f " << c.f;
  }
}

// ------------------------------------------------------------ model 4

TEST(StructureModel4, RegularTetrahedron) {
  // Cl at d/sqrt(3) (+-1, +-1, +-1) with an even number of minus signs.
  const double d = 1.77;
  const double c = d / std::sqrt(3.0);
  const std::vector<Atom> mol = {{C, {0, 0, 0}},   {Cl, {c, c, c}},   {Cl, {c, -c, -c}},
                                 {Cl, {-c, c, -c}}, {Cl, {-c, -c, c}}};
  ParVec p;
  p(15) = d;
  std::array<Term, 2> t;
  ccl4_terms(p, t);
  EXPECT_NEAR(t[0].d, dist(mol[0].r, mol[1].r), kGeom);
  for (std::size_t i = 1; i < mol.size(); ++i)
    for (std::size_t j = i + 1; j < mol.size(); ++j) EXPECT_NEAR(t[1].d, dist(mol[i].r, mol[j].r), kGeom);
  EXPECT_NEAR(t[1].d, 2.89039789648415, 1e-14);

  const double s = 0.055;
  p(16) = p(17) = s;
  p(1) = 0.9;
  set_backgrounds(p);
  Debye db;
  for (double q : {0.5, 2.0, 7.3, 15.0}) {
    double y;
    sqccl4(testing::ec(1, 17), q, y, p);
    EXPECT_NEAR(y, p(1) * (db.sq(mol, q, s) - poly_q(p, q, 6)), 1e-12) << "Q " << q;
  }
  EXPECT_NEAR(db.norm, 8.04908542, 5e-8);
  for (double r : {1.7, 1.8, 2.85, 3.0}) {
    double y;
    rdfccl4(testing::ec(1, 17), r, y, p);
    EXPECT_NEAR(y, p5(p, r) + p(1) * db.g(mol, r, s), 1e-10) << "r " << r;
  }
}

// ------------------------------------------------------------ models 5 and 6

// Planar trans ClXC=CXCl from its bonds and the C=C-Cl and C=C-X angles: C1 = (0, h)
// bears Cl1 on the +x side and X1 on the -x side; C2, Cl2, X2 by inversion.
struct TransMolecule {
  double h, cl_x, cl_z, x_x, x_z;
  TransMolecule(double cc, double ccl, double acl, double cx, double ax) : h(cc / 2) {
    cl_x = ccl * std::sin(acl * kDeg);
    cl_z = h - ccl * std::cos(acl * kDeg);
    x_x = -cx * std::sin(ax * kDeg);
    x_z = h - cx * std::cos(ax * kDeg);
  }
  std::vector<Atom> atoms(Element x) const {
    return {{C, {0, 0, h}},          {C, {0, 0, -h}},          {Cl, {cl_x, 0, cl_z}},
            {Cl, {-cl_x, 0, -cl_z}}, {x, {x_x, 0, x_z}},        {x, {-x_x, 0, -x_z}}};
  }
  void set(ParVec& p) const {
    const auto m = atoms(H);
    p(15) = dist(m[0].r, m[1].r);
    p(16) = dist(m[0].r, m[2].r);
    p(17) = dist(m[1].r, m[2].r);
    p(18) = dist(m[0].r, m[4].r);
    p(19) = dist(m[2].r, m[4].r);
  }
};

TEST(StructureModel56, PlanarTransMolecule) {
  const TransMolecule mol(1.33, 1.73, 123.0, 1.08, 121.0);
  const auto m = mol.atoms(H);
  ParVec p;
  mol.set(p);
  // The distances the model is known for, to four decimals.
  EXPECT_NEAR(p(17), 2.6959, 5e-5);
  EXPECT_NEAR(p(19), 2.4078, 5e-5);
  p(17) = 2.6959;
  p(19) = 2.4078;
  for (bool deut : {false, true}) {
    std::array<Term, 9> t;
    trans_terms(p, deut, t);
    EXPECT_NEAR(t[4].d, 2.1012, 5e-5);
    EXPECT_NEAR(t[6].d, 4.3304, 5e-5);
    EXPECT_NEAR(t[7].d, 3.0649, 5e-5);
    EXPECT_NEAR(t[8].d, 2.8768, 5e-5);
  }

  mol.set(p);
  std::array<Term, 9> t;
  trans_terms(p, false, t);
  const double want[] = {p(15), p(16), p(18), p(17), dist(m[1].r, m[4].r), p(19),
                         dist(m[2].r, m[3].r), dist(m[4].r, m[5].r), dist(m[2].r, m[5].r)};
  for (std::size_t n = 0; n < t.size(); ++n) EXPECT_NEAR(t[n].d, want[n], kGeom) << n;

  const double s = 0.065;
  for (int n = 20; n <= 28; ++n) p(n) = s;
  p(1) = 1.2;   // radial scale
  p(29) = 0.7;  // structure-factor scale
  set_backgrounds(p);
  const struct {
    bool deut;
    Element x;
    double norm;
  } cases[] = {{false, H, 1.6183214600000007}, {true, D, 8.67879986}};
  for (const auto& c : cases) {
    const auto atoms = mol.atoms(c.x);
    Debye db;
    for (double q : {0.6, 2.5, 9.0}) {
      double y;
      (c.deut ? sqtransd : sqtransh)(testing::ec(1, 29), q, y, p);
      EXPECT_NEAR(y, p(29) * (db.sq(atoms, q, s) - poly_q(p, q, 6)), 1e-11) << c.deut << " Q " << q;
    }
    EXPECT_NEAR(db.norm, c.norm, 5e-8);
    for (double r : {1.08, 1.73, 2.7, 3.1, 4.33}) {
      double y;
      (c.deut ? rdftransd : rdftransh)(testing::ec(1, 29), r, y, p);
      EXPECT_NEAR(y, p5(p, r) + p(1) * db.g(atoms, r, s), 1e-10) << c.deut << " r " << r;
    }
  }
}

// ------------------------------------------------------------ limits of every model

struct Routines {
  int model;
  void (*sq)(const EvalContext&, double, double&, const ParVec&);
  void (*rdf)(const EvalContext&, double, double&, const ParVec&);
};
const Routines kAll[] = {{1, sq11, rdf11},         {2, sq12, rdf12},          {4, sqccl4, rdfccl4},
                         {5, sqtransh, rdftransh}, {6, sqtransd, rdftransd}};

ParVec molecule_of(int model) {
  ParVec p;
  switch (model) {
    case 1: Freon11().set(p); break;
    case 2: Freon12().set(p); p(15) = 0.4; break;
    case 4: p(15) = 1.77; break;
    default: TransMolecule(1.33, 1.73, 123.0, 1.08, 121.0).set(p); break;
  }
  for (int n = model == 2 ? 27 : model == 1 ? 26 : model == 4 ? 16 : 20; n <= 37; ++n)
    if (!(model >= 5 && n == 29)) p(n) = 0.04 + 0.001 * n;
  p(1) = 1.37;
  p(29) = model >= 5 ? 0.83 : p(29);
  p(38) = model == 2 ? 1.11 : 0.0;
  set_backgrounds(p);
  return p;
}

TEST(StructureModels, SmallQApproachesTheScaledWeightSum) {
  for (const Routines& r : kAll) {
    ParVec p = molecule_of(r.model);
    double y;
    r.sq(testing::ec(1, 40), 1e-7, y, p);
    const double want = r.model == 2   ? p(1) - p(8)
                        : r.model >= 5 ? p(29) * (1 - p(8))
                                       : p(1) * (1 - p(8));
    EXPECT_NEAR(y, want, 1e-9) << "model " << r.model;
    r.sq(testing::ec(1, 40), 0.0, y, p);
    EXPECT_FALSE(std::isfinite(y)) << "model " << r.model << " at Q = 0";
  }
}

TEST(StructureModels, FarFromEveryDistanceTheRadialFunctionIsTheBackground) {
  for (const Routines& r : kAll) {
    ParVec p = molecule_of(r.model);
    for (double x : {0.01, 30.0}) {
      double y;
      r.rdf(testing::ec(1, 40), x, y, p);
      EXPECT_EQ(y, p(2) + x * (p(3) + x * (p(4) + x * (p(5) + x * (p(6) + x * p(7))))))
          << "model " << r.model << " r " << x;
      EXPECT_NEAR(y, p5(p, x), 1e-12 * std::max(1.0, std::fabs(y)));
    }
    // The peak area above the background is the radial scale (unit-area Gaussians
    // weighted by weights that add up to the normaliser): trapezoid rule.
    double area = 0.0;
    const double step = 0.0005;
    for (double x = 0.5; x < 7.0; x += step) {
      double y;
      r.rdf(testing::ec(1, 40), x, y, p);
      area += (y - p5(p, x)) * step;
    }
    const double scale = r.model == 2 ? p(38) : p(1);
    EXPECT_NEAR(area, scale, 1e-6) << "model " << r.model;
  }
}

TEST(StructureModels, GeometryWithoutSolutionGivesNotFinite) {
  ParVec p = molecule_of(4);
  p(16) = 0.0;  // a width of zero
  double y;
  rdfccl4(testing::ec(1, 17), 1.77, y, p);
  EXPECT_FALSE(std::isfinite(y));
  p = molecule_of(1);
  p(25) = 0.2;  // Cl0...Cl5 shorter than anything the bonds allow
  sq11(testing::ec(1, 40), 1.0, y, p);
  EXPECT_FALSE(std::isfinite(y));
}



// ------------------------------------------------------------ through the dispatcher

// Models 1, 2, 4, 5, 6: function 1 gets the structure factor (never convolved, "c" or
// not), function 2 the radial function; convolved with a kernel that is the identity
// (mi(2,-1) = 1/step: the origin sits at l = -1), the (g - background)/x cache and
// its undoing give back the radial function itself (on a step of 0.05, which resolves
// every pair: a pair narrower than 0.7 steps would take its hat average on the
// grid). Function 3 gets nothing.
TEST(StructureModels, ReachedThroughTheDispatcher) {
  for (const Routines& r : kAll) {
    testing::GridState g;
    g.function(1, r.model, "c", 2, 6, 0.7, 0.5, 1);
    g.function(2, r.model, "", 2, 80, 1.0, 0.05, 2);
    g.function(3, r.model, "", 1, 3, 1.0, 0.5, 0);
    g.st->setup.npar = 40;
    g.st->setup.p.par = molecule_of(r.model);
    ParVec& p = g.st->setup.p.par;
    Platform& pf = testing::quiet_platform();
    for (int k = 2; k <= 7; ++k) {
      double y = -1.0, want = -2.0;
      functions(k, 1, g.st->setup, g.st->data, g.st->cache, pf, p, y);
      r.sq(testing::ec(1, 40), g.st->data.xi(1, k), want, p);
      EXPECT_EQ(y, want) << "model " << r.model << " function 1, k " << k;
    }
    std::vector<double> direct;
    for (int k = 2; k <= 81; ++k) {
      double y = -1.0, want = -2.0;
      functions(k, 2, g.st->setup, g.st->data, g.st->cache, pf, p, y);
      r.rdf(testing::ec(2, 40), g.st->data.xi(2, k), want, p);
      EXPECT_EQ(y, want) << "model " << r.model << " function 2, k " << k;
      direct.push_back(y);
    }
    g.st->setup.fn(2).fileop = "c";
    g.st->data.mi(2, -1) = 1.0 / 0.05;
    for (int k = 2; k <= 81; ++k) {
      double y = -1.0;
      functions(k, 2, g.st->setup, g.st->data, g.st->cache, pf, p, y);
      EXPECT_NEAR(y, direct[static_cast<std::size_t>(k - 2)], 1e-12)
          << "model " << r.model << " convolved, k " << k;
    }
    double y = -1.0;
    functions(2, 3, g.st->setup, g.st->data, g.st->cache, pf, p, y);
    EXPECT_EQ(y, -1.0);
  }
}

// Option "c" puts the first grid point of the radial distribution at r = 0, where
// (g - background)/r has no value (it was NaN, and with it the whole curve near r = 0).
// The r -> 0 limit keeps every point finite; with the identity kernel the curve is
// the radial function itself, at r = 0 too (a molecule's pair peaks vanish there;
// the step of 0.05 resolves every pair).
TEST(StructureModels, ConvolvedRadialDistributionFromRZero) {
  for (const Routines& r : kAll) {
    testing::GridState g;
    g.function(2, r.model, "c", 1, 120, 0.0, 0.05, 3);
    g.st->setup.npar = 40;
    g.st->setup.p.par = molecule_of(r.model);
    ParVec& p = g.st->setup.p.par;
    Platform& pf = testing::quiet_platform();
    g.st->data.mi(2, -1) = 1.0 / 0.05;
    for (int k = 1; k <= 120; ++k) {
      double y = -1.0, want = -2.0;
      functions(k, 2, g.st->setup, g.st->data, g.st->cache, pf, p, y);
      r.rdf(testing::ec(2, 40), g.st->data.xi(2, k), want, p);
      EXPECT_NEAR(y, want, 1e-9 * (1.0 + std::fabs(want))) << "model " << r.model << " k " << k;
    }
    // A spread kernel: finite everywhere.
    for (int l = -4; l <= 3; ++l) g.st->data.mi(2, l) = 2.0 + 0.5 * l * l;
    for (int k = 1; k <= 120; ++k) {
      double y = -1.0;
      functions(k, 2, g.st->setup, g.st->data, g.st->cache, pf, p, y);
      EXPECT_TRUE(std::isfinite(y)) << "model " << r.model << " k " << k;
    }
  }
}

// ------------------------------------------------------------ geometry writers

// The ten lines of a coordinate file: the count, the comment line, eight atoms.
struct XyzFile {
  std::vector<std::string> lines;
  std::vector<std::string> symbols;
  std::vector<std::array<std::string, 3>> tokens;
  std::vector<Vec3> r;
};
XyzFile read_xyz(const std::string& name) {
  XyzFile f;
  f.lines = lines_of(get_file(name));
  for (std::size_t n = 2; n < f.lines.size(); ++n) {
    std::istringstream in(f.lines[n]);
    std::string sym;
    std::array<std::string, 3> t;
    in >> sym >> t[0] >> t[1] >> t[2];
    f.symbols.push_back(sym);
    f.tokens.push_back(t);
    f.r.push_back({std::stod(t[0]), std::stod(t[1]), std::stod(t[2])});
  }
  return f;
}

void expect_layout(const XyzFile& f, const char* name) {
  ASSERT_EQ(f.lines.size(), 10u) << name;
  EXPECT_EQ(std::stoi(f.lines[0]), 8) << name;
  EXPECT_EQ(f.lines[1], "     0.000000") << name;
}

TEST(StructureWriters, Model1DistanceListing) {
  ScratchDir dir;
  const Freon11 mol;
  ParVec p;
  mol.set(p);
  for (int n = 26; n <= 37; ++n) p(n) = 0.01 * n;
  std::ostringstream screen;
  writedfr11("pelotudo", p, 10, screen);

  // Listing order, the pair of each line in the molecule, its width parameter, its
  // pair count and elements, and its reference distance.
  const struct {
    const char* label;
    Vec3 a, b;
    int width;
    int pairs;  // the weight is pairs b_i b_j / 100
    Element ea, eb;
    float ref;
  } rows[] = {
      {"dcl1cl2", mol.cl1, mol.cl2, 33, 1, Cl, Cl, 2.90f},
      {"df1f2", mol.f1, mol.f2, 29, 1, F, F, 2.13f},
      {"dc0c5", mol.c0, mol.c5, 27, 1, C, C, 1.56f},
      {"dc0cl1", mol.c0, mol.cl1, 28, 2, C, Cl, 1.76f},
      {"dcl1c5", mol.cl1, mol.c5, 32, 2, Cl, C, 2.72f},
      {"dc5f1", mol.c5, mol.f1, 26, 2, C, F, 1.32f},
      {"dc0f1", mol.c0, mol.f1, 30, 2, C, F, 2.34f},
      {"dc0cl0", mol.c0, mol.cl0, 28, 1, C, Cl, 1.77f},
      {"dcl0c5", mol.cl0, mol.c5, 32, 1, Cl, C, 2.69f},
      {"dc5cl5", mol.c5, mol.cl5, 28, 1, C, Cl, 1.75f},
      {"dc0cl5", mol.c0, mol.cl5, 32, 1, C, Cl, 2.78f},
      {"df1cl5", mol.f1, mol.cl5, 31, 2, F, Cl, 2.51f},
      {"dcl0cl1", mol.cl0, mol.cl1, 33, 2, Cl, Cl, 2.88f},
      {"dcl0f1", mol.cl0, mol.f1, 34, 2, Cl, F, 2.92f},
      {"dcl1f1", mol.cl1, mol.f1, 34, 2, Cl, F, 2.99f},
      {"dcl1cl5", mol.cl1, mol.cl5, 36, 2, Cl, Cl, 3.31f},
      {"dcl1f2", mol.cl1, mol.f2, 35, 2, Cl, F, 3.89f},
      {"dcl0cl5", mol.cl0, mol.cl5, 37, 1, Cl, Cl, 4.32f},
  };
  const auto file = lines_of(get_file("d.dat"));
  const auto table = lines_of(screen.str());
  ASSERT_EQ(file.size(), 18u);
  ASSERT_EQ(table.size(), 19u);
  EXPECT_EQ(table[0], "term        weight        dist           l      dis-ab");
  for (std::size_t n = 0; n < 18; ++n) {
    const auto& row = rows[n];
    std::istringstream in(file[n]);
    std::string label;
    double d, s;
    in >> label >> d >> s;
    EXPECT_EQ(file[n][0], ' ');
    EXPECT_EQ(label, row.label);
    const double want = dist(row.a, row.b);
    EXPECT_NEAR(d, want, kGeom) << row.label;
    EXPECT_EQ(s, p(row.width)) << row.label;
    // The screen line, formatted here by the C library: the reference distance is
    // the single-precision constant widened (2.90 counts as 2.9000000953674316).
    char line[80];
    const double weight = row.pairs * b_of(row.ea) * b_of(row.eb) / 100.0;
    std::snprintf(line, sizeof line, "%-6.6s%12.6f%12.6f%12.6f%12.6f", row.label, weight, d, s,
                  d - static_cast<double>(row.ref));
    EXPECT_EQ(table[n + 1], line);
  }
  EXPECT_EQ(static_cast<double>(2.90f), 2.9000000953674316);

  // Mode 20 writes the molecule, not the listing; other modes nothing.
  std::filesystem::remove("d.dat");
  for (int mode : {0, 1, 11, 30}) writedfr11("pelotudo", p, mode, screen);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST(StructureWriters, Model1CoordinateFile) {
  ScratchDir dir;
  const Freon11 mol;
  ParVec p;
  mol.set(p);
  std::ostringstream screen;
  writedfr11("t001", p, 20, screen);  // the folder plays no part in the coordinate files
  EXPECT_EQ(screen.str(), "");
  EXPECT_FALSE(std::filesystem::exists("d.dat"));
  const XyzFile f = read_xyz("molec.xyz");
  expect_layout(f, "molec.xyz");
  const std::vector<std::string> symbols = {"C", "C", "Cl", "Cl", "Cl", "F", "F", "Cl"};
  const Vec3 want[] = {mol.c0, mol.c5, mol.cl0, mol.cl1, mol.cl2, mol.f1, mol.f2, mol.cl5};
  EXPECT_EQ(f.symbols, symbols);
  for (std::size_t n = 0; n < 8; ++n) expect_near(f.r[n], want[n], symbols[n].c_str());
  // The zero coordinates (x, y of the carbons, y of Cl0 and Cl5) are written as
  // real zeros in free form: one blank before each.
  EXPECT_EQ(f.lines[2].substr(0, 7), " C 0 0 ");
  EXPECT_EQ(f.tokens[2][1], "0");
  EXPECT_EQ(f.tokens[7][1], "0");
}

TEST(StructureWriters, Model2CoordinateFilesGaucheThenTrans) {
  ScratchDir dir;
  const Freon12 mol;
  ParVec p;
  mol.set(p);
  writedfr12("pelotudo", p, 10);  // no listing for model 2
  EXPECT_TRUE(std::filesystem::is_empty("."));
  writedfr12("pelotudo", p, 20);
  const auto tg = std::filesystem::last_write_time("molecg.xyz");
  const auto tt = std::filesystem::last_write_time("molect.xyz");
  EXPECT_LE(tg, tt);
  const std::vector<std::string> symbols = {"C", "C", "F", "Cl", "Cl", "F", "Cl", "Cl"};
  const XyzFile g = read_xyz("molecg.xyz");
  expect_layout(g, "molecg.xyz");
  EXPECT_EQ(g.symbols, symbols);
  const Vec3 gwant[] = {mol.ca, mol.cb, mol.fp, mol.clbp, mol.clap, mol.f, mol.clb, mol.cla};
  for (std::size_t n = 0; n < 8; ++n) expect_near(g.r[n], gwant[n], "gauche");
  const XyzFile t = read_xyz("molect.xyz");
  expect_layout(t, "molect.xyz");
  EXPECT_EQ(t.symbols, symbols);
  const Vec3 twant[] = {mol.ca, mol.cb, neg(mol.f1), neg(mol.cl2), neg(mol.cl1), mol.f1, mol.cl1, mol.cl2};
  for (std::size_t n = 0; n < 8; ++n) expect_near(t.r[n], twant[n], "trans");
  // Model 2 writes its zeros as the integer 0 (free form: eleven columns).
  const std::string izero = std::string(10, ' ') + "0";
  EXPECT_EQ(g.lines[2], " C " + izero + " " + izero + " " + t.tokens[0][2]);
  EXPECT_EQ(g.tokens[5][1], "0");  // y of F
  EXPECT_NE(g.lines[7].find(" " + izero + " "), std::string::npos);
  EXPECT_NE(t.lines[4].find(" " + izero + " "), std::string::npos);  // y of F2
  EXPECT_NE(t.lines[7].find(" " + izero + " "), std::string::npos);  // y of F1
}

TEST(StructureWriters, Model3PrintsAndWaits) {
  testing::FakePlatform fp({"anything"});
  ParVec p;
  writedbzp("pelotudo", p, 10, fp.pf);
  EXPECT_EQ(fp.term.screen(), " pelotudo\n Press ENTER to continue!\n");
  std::string rest;
  EXPECT_FALSE(fp.term.read_line(rest));  // its one line was read
}

TEST(StructureWriters, Model3IsRefusedOnFunctionOneOrTwo) {
  const struct {
    int nfunc, op1, op2;
    bool stops;
  } cases[] = {{1, 3, 0, true}, {2, 4, 3, true}, {2, 4, 1, false}, {1, 4, 3, false}, {3, 4, 4, false}};
  for (const auto& c : cases) {
    FitSetup s;
    s.nfunc = c.nfunc;
    s.fn(1).opfit = c.op1;
    s.fn(2).opfit = c.op2;
    if (c.stops) {
      try {
        check_structure_models(s);
        ADD_FAILURE() << "no stop";
      } catch (const Stop& stop) {
        EXPECT_EQ(stop.status, 1);
        EXPECT_EQ(stop.message, " Model 3 (BZP) has no structure routines: it cannot be fitted.\n");
      }
    } else {
      EXPECT_NO_THROW(check_structure_models(s));
    }
  }
  for (auto* routine : {sqbzp, rdfbzp}) {
    testing::ModelCall call;
    double y = 0.0;
    ParVec p;
    EXPECT_EQ(testing::stop_message([&] { routine(call.at(1, 10), 1.0, y, p); }),
              " Model 3 (BZP) has no structure routines: it cannot be fitted.\n");
  }
}

}  // namespace
}  // namespace zarpel
