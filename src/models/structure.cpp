// Structure models 1 to 6: geometry builders, term tables, S(Q), the radial
// distribution and the geometry writers of models 1 to 3.
//
// The geometries are built in the frame the distance listings and coordinate files
// use: the C-C axis along z, the molecule's centre at the origin. Each atom is placed
// from its distances to atoms placed before it; which root of each quadratic is taken
// (and the absolute values and principal-value arctangents) decides which of the
// mirror-image placements an atom gets. They are part of the model: fitted
// distances mean what they mean only with these choices.
#include "models/structure.h"

#include <cmath>
#include <fstream>
#include <ostream>
#include <string>

#include "core/constants.h"
#include "core/platform.h"
#include "core/textrec.h"
#include "core/outfiles.h"
#include "models/gridlines.h"

namespace zarpel {

namespace {

// Pair weights n b_i b_j / 100 with the coherent scattering lengths (fm) C 6.646,
// Cl 9.577, F 5.654, H -3.739, D 6.671, held to eight decimals; n the pair count.
constexpr double kWCC = 0.44169316;       // C-C (1)
constexpr double kWCCl1 = 0.63648742;     // C-Cl (1)
constexpr double kWCCl2 = 1.27297484;     // C-Cl (2)
constexpr double kWCCl4 = 2.54594968;     // C-Cl (4)
constexpr double kWCF2 = 0.75152968;      // C-F (2)
constexpr double kWFF = 0.31967716;       // F-F (1)
constexpr double kWClCl1 = 0.91718929;    // Cl-Cl (1)
constexpr double kWClCl2 = 1.83437858;    // Cl-Cl (2)
constexpr double kWClCl6 = 5.50313574;    // Cl-Cl (6)
constexpr double kWClF2 = 1.08296716;     // Cl-F (2)
constexpr double kWClF4 = 2.16593432;     // Cl-F (4)
constexpr double kWCH2 = -0.49698788;     // C-H (2)
constexpr double kWClH2 = -0.71616806;    // Cl-H (2)
constexpr double kWHH = 0.13980121;       // H-H (1)
constexpr double kWCD2 = 0.88670932;      // C-D (2)
constexpr double kWClD2 = 1.27776334;     // Cl-D (2)
constexpr double kWDD = 0.44502241;       // D-D (1)

// Normalisers: the sum of b_i b_j / 100 over all atom pairs of the molecule (the sum
// of the weights of its term table).
constexpr double kNFreon = 17.19133342;         // models 1 and 2: 2 C, 4 Cl, 2 F
constexpr double kNCCl4 = 8.04908542;           // model 4
constexpr double kNTransH = 1.6183214600000007;  // model 5
constexpr double kNTransD = 8.67879986;          // model 6

// 1/sqrt(2 pi): the radial terms are Gaussians of unit area times their weight.
constexpr double kInvSqrt2Pi = 0.3989422804014327;

// Model 4: the Cl...Cl distance of a regular tetrahedron of bond d, from its
// coordinates: sqrt((sqrt(8)/3 d)^2 + (4/3 d)^2) = d sqrt(8/3).
constexpr double kTetraX = 0.9428090415820634;
constexpr double kTetraZ = 1.3333333333333332;

// g(r) = w exp(-(r - d)^2 / (2 s^2)) / s. On the grid of a convolution (step > 0) a
// pair narrower than 0.7 steps is taken as its sharpened hat average
// (models/gridlines.h), so that its convolved area does not depend on where the grid
// points fall; a zero width gives what it always gave.
inline double radial_term(const Term& t, double r, double step) {
  const double u = r - t.d;
  if (step > 0.0 && t.s != 0.0 && std::fabs(t.s) < gridline::kGaussHi * step) [[unlikely]] {
    const double g = t.w * kSqrtTwoPi * gridline::gauss(t.s, u, step);
    return t.s < 0.0 ? -g : g;
  }
  return t.w * std::exp(-(u * u) / (2.0 * t.s * t.s)) / t.s;
}

// f(Q) = w sin(Q d)/(Q d) exp(-(Q s)^2 / 2)
inline double sq_term(const Term& t, double q) {
  const double qd = q * t.d;
  const double qs = q * t.s;
  return t.w * (std::sin(qd) / qd) * std::exp(-(qs * qs) / 2.0);
}

template <std::size_t N>
double radial_sum(const std::array<Term, N>& t, double r, double step) {
  double g = 0.0;
  for (const Term& e : t) g += radial_term(e, r, step);
  return g;
}

template <std::size_t N>
double sq_sum(const std::array<Term, N>& t, double q) {
  double s = 0.0;
  for (const Term& e : t) s += sq_term(e, q);
  return s;
}

// B4(Q) = p8 + p9 Q + ... + p12 Q^4 (model 1)
inline double b4(const ParVec& p, double q) {
  return p(8) + q * (p(9) + q * (p(10) + q * (p(11) + q * p(12))));
}
// B6(Q) = p8 + p9 Q + ... + p14 Q^6
inline double b6(const ParVec& p, double q) {
  return p(8) + q * (p(9) + q * (p(10) + q * (p(11) + q * (p(12) + q * (p(13) + q * p(14))))));
}

inline double sq(double v) { return v * v; }

}  // namespace

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt(sq(a.x - b.x) + sq(a.y - b.y) + sq(a.z - b.z));
}

// ------------------------------------------------------------ model 1

const std::array<std::string_view, 18> kFreon11Labels = {
    "dc5f1",   "dc0c5",  "dc0cl0", "dc0cl1",  "dc5cl5",  "df1f2",  "dc0f1",  "df1cl5", "dc0cl5",
    "dcl0c5",  "dcl1c5", "dcl1cl2", "dcl0cl1", "dcl0f1", "dcl1f1", "dcl1f2", "dcl1cl5", "dcl0cl5"};

Freon11Atoms freon11_atoms(const ParVec& p) {
  Freon11Atoms m;
  const double h = p(16) / 2.0;
  m.c0 = {0.0, 0.0, -h};
  m.c5 = {0.0, 0.0, h};
  // Cl5 from the C5-Cl5 bond (p19) and C0...Cl5 (p21).
  const double zc = std::fabs(sq(p(21)) - sq(p(19))) / (4.0 * h);
  const double xc = std::sqrt((sq(p(21)) + sq(p(19))) / 2.0 - sq(zc) - sq(h));
  m.cl5 = {-xc, 0.0, zc};
  // Cl0 anti to Cl5, from C0-Cl0 (p17) and Cl0...Cl5 (p25): the smaller root.
  const double a = 4.0 * (sq(zc + h) + sq(xc));
  const double k0 = sq(p(25)) - sq(p(17)) + sq(h) - sq(xc) - sq(zc);
  const double b0 = 4.0 * (k0 * (zc + h) + 2.0 * sq(xc) * h);
  const double e0 = sq(k0) - 4.0 * sq(xc) * (sq(p(17)) - sq(h));
  const double u0 = (b0 - std::sqrt(sq(b0) - 4.0 * a * e0)) / (2.0 * a);
  const double x0 = std::sqrt(sq(p(17)) - sq(u0 - h));
  m.cl0 = {x0, 0.0, -u0};
  // Cl1 and Cl2, mirror images, from C0-Cl1 (p18), Cl1...Cl2 (p22) and Cl1...Cl5
  // (p23): the larger root.
  const double y1 = p(22) / 2.0;
  const double k1 = sq(p(23)) - sq(p(18)) - sq(xc) - sq(zc) + sq(h);
  const double b1 = 4.0 * (k1 * (zc + h) + 2.0 * sq(xc) * h);
  const double e1 = sq(k1) - 4.0 * sq(xc) * (sq(p(18)) - sq(y1) - sq(h));
  const double u1 = (b1 + std::sqrt(sq(b1) - 4.0 * a * e1)) / (2.0 * a);
  const double x1 = std::sqrt(sq(p(18)) - sq(y1) - sq(u1 - h));
  m.cl1 = {-x1, y1, -u1};
  m.cl2 = {-x1, -y1, -u1};
  // F1 and F2, mirror images, from C5-F1 (p15), F1...F2 (p20) and the anti pair
  // Cl2...F1 (p24): the smaller root.
  const double yf = p(20) / 2.0;
  const double k2 = sq(p(24)) - sq(p(15)) - sq(x1) - sq(y1) - 2.0 * y1 * yf - sq(u1) + sq(h);
  const double a2 = 4.0 * (sq(u1 + h) + sq(x1));
  const double b2 = 4.0 * (k2 * (u1 + h) + 2.0 * sq(x1) * h);
  const double e2 = sq(k2) - 4.0 * sq(x1) * (sq(p(15)) - sq(yf) - sq(h));
  const double uf = (b2 - std::sqrt(sq(b2) - 4.0 * a2 * e2)) / (2.0 * a2);
  const double xf = std::sqrt(sq(p(15)) - sq(yf) - sq(uf - h));
  m.f1 = {xf, yf, uf};
  m.f2 = {xf, -yf, uf};
  return m;
}

void freon11_terms(const ParVec& p, Freon11Terms& t) {
  const Freon11Atoms m = freon11_atoms(p);
  t = {{
      {p(15), p(26), kWCF2},                        // dc5f1
      {p(16), p(27), kWCC},                         // dc0c5
      {p(17), p(28), kWCCl1},                       // dc0cl0
      {p(18), p(28), kWCCl2},                       // dc0cl1
      {p(19), p(28), kWCCl1},                       // dc5cl5
      {p(20), p(29), kWFF},                         // df1f2
      {distance(m.c0, m.f1), p(30), kWCF2},         // dc0f1
      {distance(m.f1, m.cl5), p(31), kWClF2},       // df1cl5
      {p(21), p(32), kWCCl1},                       // dc0cl5
      {distance(m.cl0, m.c5), p(32), kWCCl1},       // dcl0c5
      {distance(m.cl1, m.c5), p(32), kWCCl2},       // dcl1c5
      {p(22), p(33), kWClCl1},                      // dcl1cl2
      {distance(m.cl0, m.cl1), p(33), kWClCl2},     // dcl0cl1
      {distance(m.cl0, m.f1), p(34), kWClF2},       // dcl0f1
      {distance(m.cl1, m.f1), p(34), kWClF2},       // dcl1f1
      {p(24), p(35), kWClF2},                       // dcl1f2
      {p(23), p(36), kWClCl2},                      // dcl1cl5
      {p(25), p(37), kWClCl1},                      // dcl0cl5
  }};
}

// y = P5(r) + p1 k G(r) / N
void rdf11(const EvalContext& ec, double x, double& y, const ParVec& par) {
  Freon11Terms t;
  freon11_terms(par, t);
  y = radial_background(par, x) + par(1) * kInvSqrt2Pi * radial_sum(t, x, ec.grid_step) / kNFreon;
}

// y = p1 (S(Q) / N - B4(Q))
void sq11(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  Freon11Terms t;
  freon11_terms(par, t);
  y = par(1) * (sq_sum(t, x) / kNFreon - b4(par, x));
}

// ------------------------------------------------------------ model 2

namespace {

// The trans conformer's atoms into m (Ca and Cb included).
void build_trans(const ParVec& p, Freon12Atoms& m) {
  const double h = p(17) / 2.0;
  m.ca = {0.0, 0.0, -h};
  m.cb = {0.0, 0.0, h};
  // Trans: Cl1, Cl2 from C-Cl (p21), C...Cl across (p19) and Cl...Cl (p22).
  const double zt = (sq(p(19)) - sq(p(21))) / (4.0 * h);
  const double yt = p(22) / 2.0;
  const double xt = std::sqrt(sq(p(21)) - sq(yt) - sq(zt - h));
  m.cl1 = {xt, yt, zt};
  m.cl2 = {xt, -yt, zt};
  // F1 from C-F (p18) and Cl...F on one carbon (p20): the larger root.
  const double k = sq(p(20)) - sq(p(18)) + sq(xt) - sq(yt) - sq(zt) + sq(h);
  const double a = 4.0 * (sq(zt - h) + sq(xt));
  const double b = 4.0 * ((zt - h) * k - 2.0 * zt * sq(xt));
  const double e = 4.0 * sq(xt) * (sq(zt) + sq(yt) - sq(p(20))) + sq(k);
  const double zft = (-b + std::sqrt(sq(b) - 4.0 * a * e)) / (2.0 * a);
  const double xft = std::sqrt(sq(p(18)) - sq(zft - h));
  m.f1 = {-xft, 0.0, zft};
  // The far end by inversion through the centre.
  m.cl3 = {-m.cl1.x, -m.cl1.y, -m.cl1.z};
  m.cl4 = {-m.cl2.x, -m.cl2.y, -m.cl2.z};
  m.f2 = {-m.f1.x, -m.f1.y, -m.f1.z};
}

// The gauche conformer's atoms into m (Ca and Cb included).
void build_gauche(const ParVec& p, Freon12Atoms& m) {
  const double h = p(17) / 2.0;
  m.ca = {0.0, 0.0, -h};
  m.cb = {0.0, 0.0, h};
  // Gauche near end on Cb: F from C-F (p18) and C...F across (p23).
  const double zf = (sq(p(23)) - sq(p(18))) / (4.0 * h);
  const double rf = std::sqrt(sq(p(18)) - sq(zf - h));
  m.f = {rf, 0.0, zf};
  // ClA from C-Cl (p21), C...ClA across (p24) and F...ClA (p20).
  const double za = (sq(p(24)) - sq(p(21))) / (4.0 * h);
  const double xa = (sq(p(20)) + sq(h) - sq(zf) - sq(rf) + 2.0 * (h + zf) * za - sq(p(24))) / (2.0 * rf);
  const double ya = std::sqrt(sq(p(24)) - sq(xa) - sq(h + za));
  m.cla = {-xa, -ya, za};
  // ClB from C-Cl (p21), C...ClB across (p25) and ClA...ClB (p26): the larger root.
  const double zb = (sq(p(25)) - sq(p(21))) / (4.0 * h);
  const double kb = sq(zb - za) + sq(xa) + sq(p(21)) - sq(zb - h) + sq(ya) - sq(p(26));
  const double ab = 4.0 * (sq(xa) + sq(ya));
  const double bb = -4.0 * kb * xa;
  const double eb = 4.0 * sq(ya) * (sq(zb - h) - sq(p(21))) + sq(kb);
  const double xb = (-bb + std::sqrt(sq(bb) - 4.0 * ab * eb)) / (2.0 * ab);
  const double yb = std::sqrt(sq(p(21)) - sq(xb) - sq(zb - h));
  m.clb = {-xb, yb, zb};
  // Far end: a half turn about the horizontal axis at azimuth theta/2 takes the atom
  // at azimuth phi, height z to azimuth theta - phi, height -z.
  const double theta = kPi * p(16) / 180.0;  // the torsion is given in degrees
  m.fp = {rf * std::cos(theta), rf * std::sin(theta), -zf};
  const double ra = std::sqrt(sq(xa) + sq(ya));
  const double alpha = kPi + theta - std::atan(ya / xa);
  m.clap = {ra * std::cos(alpha), ra * std::sin(alpha), -za};
  const double rb = std::sqrt(sq(xb) + sq(yb));
  const double beta = theta - kPi + std::atan(yb / xb);
  m.clbp = {rb * std::cos(beta), rb * std::sin(beta), -zb};
}

void trans_terms12(const ParVec& p, Freon12Trans& trans) {
  Freon12Atoms m;
  build_trans(p, m);
  trans = {{
      {p(17), p(27), kWCC},                       // Ca-Cb
      {p(21), p(29), kWCCl4},                     // C-Cl bonds
      {p(18), p(28), kWCF2},                      // C-F bonds
      {distance(m.ca, m.f1), p(30), kWCF2},       // Ca-F1, Cb-F2
      {p(19), p(32), kWCCl4},                     // C...Cl across
      {p(20), p(31), kWClF4},                     // Cl...F on one carbon
      {p(22), p(33), kWClCl2},                    // Cl1-Cl2, Cl3-Cl4
      {distance(m.cl1, m.f2), p(34), kWClF4},     // Cl...F across
      {distance(m.cl1, m.cl4), p(35), kWClCl2},   // Cl1-Cl4, Cl2-Cl3
      {distance(m.f1, m.f2), p(36), kWFF},        // F1-F2
      {distance(m.cl1, m.cl3), p(37), kWClCl2},   // Cl1-Cl3, Cl2-Cl4
  }};
}

void gauche_terms12(const ParVec& p, Freon12Gauche& gauche) {
  Freon12Atoms m;
  build_gauche(p, m);
  gauche = {{
      {p(17), p(27), kWCC},                        // Ca-Cb
      {p(21), p(29), kWCCl4},                      // C-Cl bonds
      {p(18), p(28), kWCF2},                       // C-F bonds
      {p(23), p(30), kWCF2},                       // Ca-F, Cb-F'
      {distance(m.f, m.clb), p(31), kWClF2},       // F-ClB, F'-ClB'
      {p(20), p(31), kWClF2},                      // F-ClA, F'-ClA'
      {distance(m.f, m.fp), p(36), kWFF},          // F-F'
      {p(25), p(32), kWCCl2},                      // Ca-ClB, Cb-ClB'
      {p(24), p(32), kWCCl2},                      // Ca-ClA, Cb-ClA'
      {p(26), p(33), kWClCl2},                     // ClA-ClB, ClA'-ClB'
      {distance(m.f, m.clbp), p(34), kWClF2},      // F-ClB', F'-ClB
      {distance(m.cla, m.clbp), p(35), kWClCl2},   // ClA-ClB', ClA'-ClB
      {distance(m.cla, m.clap), p(35), kWClCl1},   // ClA-ClA'
      {distance(m.f, m.clap), p(34), kWClF2},      // F-ClA', F'-ClA
      {distance(m.clb, m.clbp), p(37), kWClCl1},   // ClB-ClB'
  }};
}

// (1 - f) A + f B for the conformer sums of model 2, f = p15, with A = sum(trans
// terms) and B = sum(gauche terms). A conformer of weight zero is not built at all: a
// pure trans (f = 0) or pure gauche (f = 1) fit leaves the other conformer's
// parameters unused, and a geometry they do not admit must not turn the curve into
// not-a-number. For finite sums the result is the same to the last bit.
template <typename Sum>
double mixture(const ParVec& par, Sum sum) {
  const auto trans = [&] {
    Freon12Trans t;
    trans_terms12(par, t);
    return sum(t);
  };
  const auto gauche = [&] {
    Freon12Gauche t;
    gauche_terms12(par, t);
    return sum(t);
  };
  const double f = par(15);
  if (f == 0.0) return trans();
  if (f == 1.0) return gauche();
  return (1.0 - f) * trans() + f * gauche();
}

}  // namespace

Freon12Atoms freon12_atoms(const ParVec& p) {
  Freon12Atoms m;
  build_trans(p, m);
  build_gauche(p, m);
  return m;
}

void freon12_terms(const ParVec& p, Freon12Trans& trans, Freon12Gauche& gauche) {
  trans_terms12(p, trans);
  gauche_terms12(p, gauche);
}

// y = P5(r) + p38 k ((1 - f) Gt(r) + f Gg(r)) / N, f = p15
void rdf12(const EvalContext& ec, double x, double& y, const ParVec& par) {
  const double g = mixture(par, [x, st = ec.grid_step](const auto& t) { return radial_sum(t, x, st); });
  y = radial_background(par, x) + par(38) * kInvSqrt2Pi * g / kNFreon;
}

// y = p1 ((1 - f) St(Q) + f Sg(Q)) / N - B6(Q): the background stands outside the scale
void sq12(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  const double s = mixture(par, [x](const auto& t) { return sq_sum(t, x); });
  y = par(1) * s / kNFreon - b6(par, x);
}

// ------------------------------------------------------------ model 3

void check_structure_models(const FitSetup& setup) {
  for (int i = 1; i <= 2 && i <= setup.nfunc; ++i) {
    if (setup.fn(i).opfit == 3) {
      throw error_stop(kModel3Message);
    }
  }
}

void sqbzp(const EvalContext& /*ec*/, double /*x*/, double& /*y*/, const ParVec& /*par*/) {
  throw error_stop(kModel3Message);
}

void rdfbzp(const EvalContext& /*ec*/, double /*x*/, double& /*y*/, const ParVec& /*par*/) {
  throw error_stop(kModel3Message);
}

// ------------------------------------------------------------ model 4

void ccl4_terms(const ParVec& p, std::array<Term, 2>& t) {
  const double d = p(15);
  t = {{{d, p(16), kWCCl4}, {std::sqrt(sq(kTetraX * d) + sq(kTetraZ * d)), p(17), kWClCl6}}};
}

// y = P5(r) + p1 k G(r) / N
void rdfccl4(const EvalContext& ec, double x, double& y, const ParVec& par) {
  std::array<Term, 2> t;
  ccl4_terms(par, t);
  y = radial_background(par, x) + par(1) * kInvSqrt2Pi * radial_sum(t, x, ec.grid_step) / kNCCl4;
}

// y = p1 (S(Q) / N - B6(Q))
void sqccl4(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  std::array<Term, 2> t;
  ccl4_terms(par, t);
  y = par(1) * (sq_sum(t, x) / kNCCl4 - b6(par, x));
}

// ------------------------------------------------------------ models 5 and 6

void trans_terms(const ParVec& p, bool deuterium, std::array<Term, 9>& t) {
  // Planar, positions (x, z): C1 = (0, h), C2 = (0, -h); Cl2 = -Cl1, X2 = -X1.
  const double h = p(15) / 2.0;
  const double zcl = (sq(p(17)) - sq(p(16))) / (4.0 * h);
  const double xcl = std::sqrt(sq(p(16)) - sq(zcl - h));
  // X1 from C-X (p18) and Cl...X on one carbon (p19): the larger root.
  const double s = (h - zcl) / xcl;
  const double v = sq(p(19)) - sq(p(18)) - sq(xcl) - sq(zcl) + sq(h);
  const double a = 1.0 + sq(s);
  const double b = -2.0 * h - (h - zcl) * v / sq(xcl);
  const double e = sq(v) / (4.0 * sq(xcl)) + sq(h) - sq(p(18));
  const double zx = (-b + std::sqrt(sq(b) - 4.0 * a * e)) / (2.0 * a);
  const double xx = std::sqrt(sq(p(18)) - sq(zx - h));  // X1 = (-xx, zx)
  const double cx_across = std::sqrt(sq(xx) + sq(zx + h));
  const double clcl = 2.0 * std::sqrt(sq(xcl) + sq(zcl));
  const double xxd = 2.0 * std::sqrt(sq(xx) + sq(zx));
  const double clx_across = std::sqrt(sq(xcl - xx) + sq(zcl + zx));
  const double wcx = deuterium ? kWCD2 : kWCH2;
  const double wclx = deuterium ? kWClD2 : kWClH2;
  const double wxx = deuterium ? kWDD : kWHH;
  t = {{
      {p(15), p(20), kWCC},         // C=C
      {p(16), p(21), kWCCl2},       // C-Cl
      {p(18), p(22), wcx},          // C-X
      {p(17), p(23), kWCCl2},       // C...Cl across
      {cx_across, p(24), wcx},      // C...X across
      {p(19), p(25), wclx},         // Cl...X on one carbon
      {clcl, p(26), kWClCl1},       // Cl...Cl
      {xxd, p(27), wxx},            // X...X
      {clx_across, p(28), wclx},    // Cl...X across
  }};
}

namespace {

void rdftrans(double x, double step, double& y, const ParVec& par, bool deuterium, double norm) {
  std::array<Term, 9> t;
  trans_terms(par, deuterium, t);
  y = radial_background(par, x) + par(1) * kInvSqrt2Pi * radial_sum(t, x, step) / norm;
}

void sqtrans(double x, double& y, const ParVec& par, bool deuterium, double norm) {
  std::array<Term, 9> t;
  trans_terms(par, deuterium, t);
  y = par(29) * (sq_sum(t, x) / norm - b6(par, x));
}

}  // namespace

// y = P5(r) + p1 k G(r) / N
void rdftransh(const EvalContext& ec, double x, double& y, const ParVec& par) {
  rdftrans(x, ec.grid_step, y, par, false, kNTransH);
}
void rdftransd(const EvalContext& ec, double x, double& y, const ParVec& par) {
  rdftrans(x, ec.grid_step, y, par, true, kNTransD);
}
// y = p29 (S(Q) / N - B6(Q))
void sqtransh(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  sqtrans(x, y, par, false, kNTransH);
}
void sqtransd(const EvalContext& /*ec*/, double x, double& y, const ParVec& par) {
  sqtrans(x, y, par, true, kNTransD);
}

// ------------------------------------------------------------ geometry writers

namespace {

// Listing order of the distance table and d.dat: index into the term table, and the
// reference distance (a single-precision constant, subtracted as its double value).
struct Listed {
  int term;
  float ref;
};
constexpr std::array<Listed, 18> kListing = {{
    {11, 2.90f}, {5, 2.13f}, {1, 1.56f}, {3, 1.76f}, {10, 2.72f}, {0, 1.32f},
    {6, 2.34f},  {2, 1.77f}, {9, 2.69f}, {4, 1.75f}, {8, 2.78f},  {7, 2.51f},
    {12, 2.88f}, {13, 2.92f}, {14, 2.99f}, {16, 3.31f}, {15, 3.89f}, {17, 4.32f},
}};

// One atom line of a coordinate file. Model 1 writes its zero coordinates as
// single-precision zeros, model 2 as the integer 0: `Zero` is float or int.
struct Atom {
  const char* symbol;
  Vec3 r;
  bool x0 = false, y0 = false;  // x, y are exact zeros of the layout
};

template <typename Zero>
void write_xyz(const char* name, const std::array<Atom, 8>& atoms) {
  std::ofstream out(name, std::ios::trunc);
  rec::write_free(out, {8});
  rec::write_free(out, {"    0.000000"});
  for (const Atom& a : atoms) {
    const rec::Item x = a.x0 ? rec::Item(Zero(0)) : rec::Item(a.r.x);
    const rec::Item y = a.y0 ? rec::Item(Zero(0)) : rec::Item(a.r.y);
    rec::write_free(out, {a.symbol, x, y, a.r.z});
  }
  close_checked(out, name);
}

}  // namespace

void writedfr11(std::string_view folder, const ParVec& par, int mode, std::ostream& screen) {
  if (mode == 10) {
    Freon11Terms t;
    freon11_terms(par, t);
    const std::string name = distance_file_name(folder);
    {
      std::ofstream out(name, std::ios::trunc);
      for (const Listed& l : kListing) {
        const Term& e = t[static_cast<std::size_t>(l.term)];
        rec::write_free(out, {kFreon11Labels[static_cast<std::size_t>(l.term)], e.d, e.s});
      }
      close_checked(out, name);
    }
    static const rec::Format kHead("(a6,4a12)");
    static const rec::Format kLine("(a6,4f12.6)");
    rec::write(screen, kHead, {"term  ", "weight", "dist", "l", "dis-ab"});
    for (const Listed& l : kListing) {
      const Term& e = t[static_cast<std::size_t>(l.term)];
      // The label's first six characters, blank-filled on the right.
      const Text<6> label = kFreon11Labels[static_cast<std::size_t>(l.term)];
      rec::write(screen, kLine, {label, e.w, e.d, e.s, e.d - static_cast<double>(l.ref)});
    }
  } else if (mode == 20) {
    const Freon11Atoms m = freon11_atoms(par);
    write_xyz<float>(kMoleculeFile.data(), {{
                                      {"C", m.c0, true, true},
                                      {"C", m.c5, true, true},
                                      {"Cl", m.cl0, false, true},
                                      {"Cl", m.cl1},
                                      {"Cl", m.cl2},
                                      {"F", m.f1},
                                      {"F", m.f2},
                                      {"Cl", m.cl5, false, true},
                                  }});
  }
}

void writedfr12(std::string_view /*folder*/, const ParVec& par, int mode) {
  if (mode != 20) return;
  const Freon12Atoms m = freon12_atoms(par);
  write_xyz<int>(kGaucheFile.data(), {{
                                   {"C", m.ca, true, true},
                                   {"C", m.cb, true, true},
                                   {"F", m.fp},
                                   {"Cl", m.clbp},
                                   {"Cl", m.clap},
                                   {"F", m.f, false, true},
                                   {"Cl", m.clb},
                                   {"Cl", m.cla},
                               }});
  write_xyz<int>(kTransFile.data(), {{
                                   {"C", m.ca, true, true},
                                   {"C", m.cb, true, true},
                                   {"F", m.f2, false, true},
                                   {"Cl", m.cl4},
                                   {"Cl", m.cl3},
                                   {"F", m.f1, false, true},
                                   {"Cl", m.cl1},
                                   {"Cl", m.cl2},
                               }});
}

void writedbzp(std::string_view /*folder*/, const ParVec& /*par*/, int /*mode*/, Platform& pf) {
  rec::write_free(pf.term.out(), {"pelotudo"});
  pause(pf, "");
}

}  // namespace zarpel
