// The complex permittivity models 58-60 against references that do not use their
// closed real forms: numpy's complex arithmetic and mpmath's numerical derivative
// (tests/models/permittivity_reference.py), the Debye limits in closed form, and the
// Kramers-Kronig transform of eps'' computed by quadrature.
#include "models/permittivity.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "models/dielectric.h"
#include "models/model_call.h"

namespace zarpel {
namespace {

using testing::ec;

constexpr double kPiD = 3.141592653589793;

// One parameter set of the layout: eps_inf, log10 sigma0, s, A, lambda and the
// relaxations (Delta eps, log10 tau, a, g).
struct Layout {
  std::string name;
  double einf, ls0, s, amp, lam;
  std::vector<std::array<double, 4>> terms;
  ParVec par() const {
    ParVec p;
    p.fill(0.0);
    p(1) = einf, p(2) = ls0, p(3) = s, p(4) = amp, p(5) = lam;
    for (std::size_t k = 0; k < terms.size(); ++k)
      for (int j = 0; j < 4; ++j) p(6 + 4 * static_cast<int>(k) + j) = terms[k][static_cast<std::size_t>(j)];
    return p;
  }
};

// The cases of tests/models/permittivity_reference.py, in its order.
const std::vector<Layout>& layouts() {
  static const std::vector<Layout> v = {
      {"hn", 2.5, -99.0, 1.0, 0.0, 0.0, {{4.0, -3.3, 0.35, 0.55}}},
      {"cc", 2.5, -99.0, 1.0, 0.0, 0.0, {{4.0, -3.3, 0.4, 1.0}}},
      {"cd", 2.5, -99.0, 1.0, 0.0, 0.0, {{4.0, -3.3, 0.0, 0.45}}},
      {"debye", 2.5, -99.0, 1.0, 0.0, 0.0, {{4.0, -3.3, 0.0, 1.0}}},
      {"two HN, dc conduction, electrodes", 3.1, -9.2, 1.0, 2.0e3, 1.3,
       {{6.0, -4.0, 0.2, 0.6}, {1.5, 0.5, 0.45, 1.0}}},
      {"power-law conduction s = 0.85", 3.1, -9.2, 0.85, 0.0, 0.0, {{6.0, -4.0, 0.2, 0.6}}},
  };
  return v;
}

double model(void (*m)(const EvalContext&, double, double&, const ParVec&), double f, const ParVec& p) {
  double y = -1.0;
  m(ec(1), f, y, p);
  return y;
}

// eps', eps'' and eps''_der at many frequencies against numpy (complex arithmetic) and
// mpmath (numerical derivative at 40 digits): 1e-12 relative.
TEST(Permittivity, PartsAgreeWithComplexArithmetic) {
  struct Row {
    int layout;
    double f, re, im, der;
  } rows[] = {
      // values printed by tests/models/permittivity_reference.py
    // hn
    {0, 0.001, 6.499694928068149, 0.0004976362908466143, 3.1153940691014369e-4},
    {0, 0.1, 6.493892618164888, 0.009888717963153484, 6.2574616942709279e-3},
    {0, 3.7, 6.434236898315727, 0.09920695855773676, 6.90890238810661e-2},
    {0, 50.0, 6.1169823730226085, 0.4358851737139753, 4.026324818196464e-1},
    {0, 317.55586019227525, 5.329596472886166, 0.8160523461162497, 9.2281320812831691e-1},
    {0, 1000.0, 4.61534011716512, 0.8674097158789592, 9.7589785062716159e-1},
    {0, 22000.0, 3.243235540190895, 0.43818462558564786, 4.153015496941939e-1},
    {0, 1000000.0, 2.690134915832062, 0.1189588753630769, 1.067752898114026e-1},
    {0, 100000000.0, 2.5366480060416547, 0.023049756501337858, 2.058011691349618e-2},
    // cc
    {1, 0.001, 6.498824289080176, 0.001616852073821771, 1.1083716995460796e-3},
    {1, 0.1, 6.481295406504509, 0.025402242604255703, 1.769826889308888e-2},
    {1, 3.7, 6.332677816857968, 0.20605574560871676, 1.6110503150543368e-1},
    {1, 50.0, 5.691041560021671, 0.7132196737775014, 7.2808820260303313e-1},
    {1, 317.55586019227525, 4.5, 1.0190508989888576, 1.1871602846999258},
    {1, 1000.0, 3.6888264300417526, 0.8821780168362916, 9.7080761664076925e-1},
    {1, 22000.0, 2.6908085796425416, 0.2316352722653531, 1.8389657478587412e-1},
    {1, 1000000.0, 2.5187992739484777, 0.02552911377617823, 1.7788188967729892e-2},
    {1, 100000000.0, 2.5011816402706115, 0.0016249992272281972, 1.1139629107707875e-3},
    // cd
    {2, 0.001, 6.499999999987059, 5.66829407241787e-06, 4.0655576246937889e-11},
    {2, 0.1, 6.49999987058929, 0.0005668293739642266, 4.0655570567958365e-7},
    {2, 3.7, 6.499822853665609, 0.020971002466747116, 5.564684124720375e-4},
    {2, 50.0, 6.468201188495433, 0.27933215311092674, 9.8192990906064849e-2},
    {2, 317.55586019227525, 5.710847360615171, 1.1845441293576169, 1.5534595816368307},
    {2, 1000.0, 4.468663482202575, 1.2576626370957473, 1.520536467879446},
    {2, 22000.0, 2.9541584130031753, 0.38281452145408784, 3.2486385366077781e-1},
    {2, 1000000.0, 2.5810919144047584, 0.06923899929672217, 5.7336032665205378e-2},
    {2, 100000000.0, 2.510207634145276, 0.008718117940724615, 7.2153709685257699e-3},
    // debye
    {3, 0.001, 6.499999999960334, 1.2596209049766536e-05, 1.2461479309333185e-10},
    {3, 0.1, 6.499999603338834, 0.00125962078007847, 1.2461476838087997e-6},
    {3, 3.7, 6.4994570445190565, 0.04659964724241131, 1.7055134142639718e-3},
    {3, 50.0, 6.403233664198773, 0.6145743400602691, 2.9664615823653053e-1},
    {3, 317.55586019227525, 4.5, 2.0, 3.1415926535897932},
    {3, 1000.0, 2.86641679584843, 1.1538656399745555, 1.0456837604669485},
    {3, 22000.0, 2.5008332290766795, 0.05772540199967813, 2.6171210671261037e-3},
    {3, 1000000.0, 2.500000403366857, 0.001270223312677592, 1.2672142259021973e-6},
    {3, 100000000.0, 2.5000000000403366, 1.2702234407562918e-05, 1.2672144814527879e-10},
    // two HN, dc conduction, electrodes
    {4, 0.001, -7212338.9590956485, 14166374.426943813, -1.4727871521419319e+7},
    {4, 0.1, -18106.921639481247, 35669.58279209096, -3.6994369440098731e+4},
    {4, 3.7, -156.5511806057549, 328.4602807941162, -3.3834527447345533e+2},
    {4, 50.0, 3.427644072605071, 11.481349281190749, -1.1339803849883019e+1},
    {4, 317.55586019227525, 8.160266812756385, 1.8371131601548747, -3.6247168621472514e-1},
    {4, 1000.0, 7.72063476654911, 1.6902568274589889, 1.4386223065233705},
    {4, 22000.0, 4.379956101722331, 1.0564615647366264, 1.0002980247814605},
    {4, 1000000.0, 3.298965011410832, 0.1856884222909523, 1.5050176697617551e-1},
    {4, 100000000.0, 3.121772313552649, 0.020444129018115664, 1.6418104276650322e-2},
    // power-law conduction s = 0.85
    {5, 0.001, 661.7133248331743, 2718.3302199399427, 8.7135425295547445e+2},
    {5, 0.1, 22.12086355310153, 54.23930694970057, 1.7386412031081421e+1},
    {5, 3.7, 9.696062383485838, 2.5462587457738404, 8.1893393180254113e-1},
    {5, 50.0, 9.087655453734119, 0.4834332202889954, 1.9721061967797565e-1},
    {5, 317.55586019227525, 8.673898407404472, 0.852816988560911, 6.8600100475912424e-1},
    {5, 1000.0, 7.83590896793308, 1.4712599645983488, 1.6753172854557255},
    {5, 22000.0, 4.381616457664654, 1.052571986387598, 1.0043305152195305},
    {5, 1000000.0, 3.298899682776235, 0.18559926457443543, 1.5046916352266113e-1},
    {5, 100000000.0, 3.121765148525361, 0.0204363861885052, 1.6412094082219191e-2},
  };
  for (const Row& r : rows) {
    const Layout& l = layouts()[static_cast<std::size_t>(r.layout)];
    const ParVec p = l.par();
    const std::string where = l.name + ", f = " + std::to_string(r.f);
    EXPECT_NEAR(model(&epsre, r.f, p), r.re, 1e-12 * std::fabs(r.re)) << where;
    EXPECT_NEAR(model(&epsim, r.f, p), r.im, 1e-12 * std::fabs(r.im)) << where;
    EXPECT_NEAR(model(&epsder, r.f, p), r.der, 1e-12 * std::fabs(r.der)) << where;
  }
}

// A Debye relaxation: eps'' peaks at Delta eps / 2 and eps''_der at pi Delta eps / 4,
// both at omega tau = 1, and eps' there is eps_inf + Delta eps / 2.
TEST(Permittivity, DebyeLimits) {
  for (const double de : {1.0, 4.0, 37.5}) {
    for (const double ltau : {-9.0, -3.3, 1.0}) {
      ParVec p = Layout{"debye", 2.0, -99.0, 1.0, 0.0, 0.0, {{de, ltau, 0.0, 1.0}}}.par();
      const double f0 = 1.0 / (2.0 * kPiD * std::pow(10.0, ltau));
      EXPECT_NEAR(model(&epsim, f0, p), de / 2.0, 4e-15 * de) << de << " " << ltau;
      EXPECT_NEAR(model(&epsder, f0, p), kPiD * de / 4.0, 4e-15 * de) << de << " " << ltau;
      EXPECT_NEAR(model(&epsre, f0, p), 2.0 + de / 2.0, 4e-15 * (2.0 + de)) << de << " " << ltau;
      // Maxima: lower on both sides.
      for (const double r : {0.99, 1.01}) {
        EXPECT_LT(model(&epsim, r * f0, p), de / 2.0);
        EXPECT_LT(model(&epsder, r * f0, p), kPiD * de / 4.0);
      }
    }
  }
}

// The dc conduction (s = 1) adds exactly sigma0/(eps0 omega) to eps'' and nothing to
// eps' or eps''_der; the electrode term with lambda = 1 adds A/f to eps'' only, and with
// lambda = 2 -A/f^2 to eps' only. eps0 = 8.8541878128e-12 F/m.
TEST(Permittivity, ConductionAndElectrodeInClosedForm) {
  const Layout base{"hn", 2.5, -99.0, 1.0, 0.0, 0.0, {{4.0, -3.3, 0.35, 0.55}}};
  const ParVec p0 = base.par();
  for (const double f : {1e-2, 1.0, 1e3, 1e6}) {
    ParVec p = p0;
    p(2) = -7.0;  // sigma0 = 1e-7 S/m
    const double loss = 1e-7 / (8.8541878128e-12 * 2.0 * kPiD * f);
    EXPECT_NEAR(model(&epsim, f, p), model(&epsim, f, p0) + loss, 1e-14 * (loss + 1.0)) << f;
    EXPECT_EQ(model(&epsre, f, p), model(&epsre, f, p0)) << f;
    EXPECT_EQ(model(&epsder, f, p), model(&epsder, f, p0)) << f;
    ParVec e = p0;
    e(4) = 50.0, e(5) = 1.0;
    EXPECT_NEAR(model(&epsim, f, e), model(&epsim, f, p0) + 50.0 / f, 1e-14 * (50.0 / f + 1.0)) << f;
    EXPECT_EQ(model(&epsre, f, e), model(&epsre, f, p0)) << f;
    e(5) = 2.0;
    EXPECT_NEAR(model(&epsre, f, e), model(&epsre, f, p0) - 50.0 / (f * f), 1e-14 * (50.0 / (f * f) + 3.0)) << f;
    EXPECT_EQ(model(&epsim, f, e), model(&epsim, f, p0)) << f;
  }
}

// The loss part of a single relaxation is the loss models' Havriliak-Negami form
// (models 53-57), and a relaxation of strength 0 adds nothing whatever its other
// parameters hold.
TEST(Permittivity, LossPartIsTheLossModelsForm) {
  const ParVec p = Layout{"hn", 0.0, -99.0, 1.0, 0.0, 0.0, {{3.0, -2.0, 0.3, 0.7}}}.par();
  for (const double f : {1e-3, 1.0, 15.9, 1e5}) {
    const double want = 3.0 * hn_loss(2.0 * kPiD * f, 1e-2, 0.3, 0.7);
    EXPECT_NEAR(model(&epsim, f, p), want, 1e-14 * want) << f;
  }
  ParVec q = p;
  q(11) = 7.0, q(12) = 0.9, q(13) = 0.5;  // second relaxation, strength p10 = 0
  EXPECT_EQ(model(&epsim, 10.0, q), model(&epsim, 10.0, p));
  EXPECT_EQ(model(&epsre, 10.0, q), model(&epsre, 10.0, p));
}

// Kramers-Kronig: eps'(omega0) - eps_inf = (2/pi) P int_0^inf x eps''(x)/(x^2 - omega0^2) dx
// (no conduction, no electrodes). Subtracting omega0 eps''(omega0)/(x^2 - omega0^2), whose
// principal value is 0, leaves a smooth integrand; with x = omega0 e^t it is taken by
// the midpoint rule in t on |t| < 120, step 0.02 (the tails beyond are below 1e-18, and
// the rule converges like exp(-pi^2/h) for an integrand analytic within pi/2 of the real
// axis). The model's eps' must come out within 1e-11 of Delta eps.
TEST(Permittivity, KramersKronigOfTheLossGivesTheRealPart) {
  const double h = 0.02;
  const int n = static_cast<int>(120.0 / h);
  std::vector<Layout> cases(layouts().begin(), layouts().begin() + 4);  // hn, cc, cd, debye
  cases.push_back({"two relaxations", 2.5, -99.0, 1.0, 0.0, 0.0, {{4.0, -3.3, 0.35, 0.55}, {1.0, 1.0, 0.5, 1.0}}});
  for (const Layout& l : cases) {
    const ParVec q = l.par();
    for (const double f0 : {1e-4, 0.3, 317.0, 2e5}) {
      const double w0 = 2.0 * kPiD * f0;
      const double l0 = model(&epsim, f0, q);
      double sum = 0.0;
      for (int j = -n; j < n; ++j) {
        const double t = (j + 0.5) * h;
        const double x = w0 * std::exp(t);
        const double lx = model(&epsim, x / (2.0 * kPiD), q);
        sum += (x * lx - w0 * l0) * x / ((x - w0) * (x + w0));
      }
      const double kk = q(1) + 2.0 / kPiD * h * sum;
      EXPECT_NEAR(kk, model(&epsre, f0, q), 1e-11 * 5.0) << l.name << " f0 " << f0;
    }
  }
}

}  // namespace
}  // namespace zarpel
