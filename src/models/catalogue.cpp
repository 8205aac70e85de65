// The words of every model: title, formula, parameters with meanings and units. The
// formulas are those the model routines implement (their headers give the published
// sources): models/simplefunctions.h, models/diffusion.h, models/rotseries.h,
// models/dielectric.h, models/permittivity.h,
// models/qens.h and models/structure.h.
//
// Units: [x] and [y] are the units of the data's x and y columns (energy transfer in
// the QENS models, frequency in Hz in the dielectric ones, Q in 1/Angstrom or r in
// Angstrom in the structure models). A width or a rate in a QENS model is in [x]; a
// momentum transfer q (the function's z value 2, from its data file) is in 1/Angstrom,
// so a radius is in Angstrom and a diffusion coefficient in [x] Angstrom^2.
#include "models/catalogue.h"

#include <algorithm>
#include <array>

namespace zarpel::model_detail {

namespace {

// ------------------------------------------------------------ line shapes and simple models
constexpr ParamDoc kPoli[] = {
    {"p1", "c0", "coefficient of x^0", "[y]"},        {"p2", "c1", "coefficient of x^1", "[y]/[x]"},
    {"p3", "c2", "coefficient of x^2", "[y]/[x]^2"},  {"p4", "c3", "coefficient of x^3", "[y]/[x]^3"},
    {"p5", "c4", "coefficient of x^4", "[y]/[x]^4"},  {"p6", "c5", "coefficient of x^5", "[y]/[x]^5"},
    {"p7", "c6", "coefficient of x^6", "[y]/[x]^6"},  {"p8", "c7", "coefficient of x^7", "[y]/[x]^7"},
    {"p9", "c8", "coefficient of x^8", "[y]/[x]^8"},  {"p10", "c9", "coefficient of x^9", "[y]/[x]^9"},
};

// After the three background terms each Gaussian takes three places in a row, so Gaussian k has
// its area at p(3k+1), its centre at p(3k+2) and its sigma at p(3k+3); k = 2 gives p7, p8, p9. The
// width is a standard deviation, so the full width at half maximum is about 2.355 sigma.
constexpr ParamDoc kGauss[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "area1", "area of Gaussian 1", "[y][x]"},
    {"p5", "centre1", "centre of Gaussian 1", "[x]"},
    {"p6", "sigma1", "standard deviation of Gaussian 1", "[x]"},
    {"p7", "area2", "area of Gaussian 2", "[y][x]"},
    {"p8", "centre2", "centre of Gaussian 2", "[x]"},
    {"p9", "sigma2", "standard deviation of Gaussian 2", "[x]"},
    {"p10", "area3", "area of Gaussian 3", "[y][x]"},
    {"p11", "centre3", "centre of Gaussian 3", "[x]"},
    {"p12", "sigma3", "standard deviation of Gaussian 3", "[x]"},
};

// Only p1 to p3 differ from the table of model 101: they are exponents of ten, so p1 = -2 stands
// for a constant term of 0.01. A coefficient written this way is positive and can't be exactly
// zero, which matters when values are carried over from model 101.
constexpr ParamDoc kGaussl[] = {
    {"p1", "lbckg0", "log10 of the background's constant term", "log10 [y]"},
    {"p2", "lbckg1", "log10 of the background's linear term", "log10 ([y]/[x])"},
    {"p3", "lbckg2", "log10 of the background's quadratic term", "log10 ([y]/[x]^2)"},
    {"p4", "area1", "area of Gaussian 1", "[y][x]"},
    {"p5", "centre1", "centre of Gaussian 1", "[x]"},
    {"p6", "sigma1", "standard deviation of Gaussian 1", "[x]"},
    {"p7", "area2", "area of Gaussian 2", "[y][x]"},
    {"p8", "centre2", "centre of Gaussian 2", "[x]"},
    {"p9", "sigma2", "standard deviation of Gaussian 2", "[x]"},
    {"p10", "area3", "area of Gaussian 3", "[y][x]"},
    {"p11", "centre3", "centre of Gaussian 3", "[x]"},
    {"p12", "sigma3", "standard deviation of Gaussian 3", "[x]"},
};

// One row here stands for five parameters, so a row's index is not a parameter number: 6 rows
// describe 18 parameters. Lorentzian k holds p(3k+1), p(3k+2), p(3k+3); k = 5 ends at p18, which
// is the npar that the entry of model 103 asks for.
constexpr ParamDoc kLorentz[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4, p7, p10, p13, p16", "area1..5", "areas of Lorentzians 1 to 5", "[y][x]"},
    {"p5, p8, p11, p14, p17", "centre1..5", "centres of Lorentzians 1 to 5", "[x]"},
    {"p6, p9, p12, p15, p18", "width1..5", "half widths at half maximum of Lorentzians 1 to 5", "[x]"},
};

// Parameters are grouped by kind, not by function: each kind has a block of five places. Function
// 2 therefore reads p5, p10, p15, p20 and p25. With S = 7 functions the blocks widen to seven, and
// frac_1 moves from p9 to p11.
constexpr ParamDoc kL2[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p(3+i)", "area_i", "area of function i (i = 1, 2, ...)", "[y][x]"},
    {"p(8+i)", "frac_i", "fraction of the first Lorentzian in function i", "1"},
    {"p(13+i)", "w1_i", "half width of the first Lorentzian in function i", "[x]"},
    {"p(18+i)", "w2_i", "half width of the second Lorentzian in function i", "[x]"},
    {"p(23+i)", "centre_i", "centre of function i", "[x]"},
};

// The betas start at p10, not directly after tau, so the position has to be read from the row's
// text. At x = tau the curve is exp(-1), about 0.368, whatever beta is; tau thus has the unit of
// x.
constexpr ParamDoc kKww[] = {
    {"p1", "tau", "relaxation time", "[x]"},
    {"p(9+i)", "beta_i", "stretching exponent of function i (i = 1, 2, ...)", "1"},
};

// All widths come first and then all areas, unlike the triplets of model 103. Because the values
// are taken absolute, a fit that ends at p1 = -0.5 describes the same curve as one that ends at
// 0.5.
constexpr ParamDoc kLll[] = {
    {"p1, p2, p3", "w1..w3", "half widths of Lorentzians 1 to 3 (taken absolute)", "[x]"},
    {"p4, p5, p6", "a1..a3", "areas of Lorentzians 1 to 3 (taken absolute)", "[y][x]"},
    {"p7", "centre", "common centre", "[x]"},
};

// The positions match those of model 115, but p1 is now a standard deviation and not a half width.
// A Gaussian's half width at half maximum is about 1.177 sigma, so a start value for p1 can't be
// copied from one model to the other unchanged.
constexpr ParamDoc kGll[] = {
    {"p1", "sigma", "standard deviation of the Gaussian (taken absolute)", "[x]"},
    {"p2, p3", "w2, w3", "half widths of Lorentzians 2 and 3 (taken absolute)", "[x]"},
    {"p4", "a1", "area of the Gaussian (taken absolute)", "[y][x]"},
    {"p5, p6", "a2, a3", "areas of Lorentzians 2 and 3 (taken absolute)", "[y][x]"},
    {"p7", "centre", "common centre", "[x]"},
};

// Two shared parameters come first, then four per function: function 1 has p3 to p6, function 2
// has p7 to p10. With join = 1 the intercept c follows from the others: a = 1, b = 2, d = 0.5 and
// xbreak = 4 give c = 1.5 * 4 + 1 = 7, and both lines reach 9 at the break.
constexpr ParamDoc kKink[] = {
    {"p1", "xbreak", "x of the break", "[x]"},
    {"p2", "join", "1: the two lines meet at the break (c is derived and written back)", "flag"},
    {"p(4i-1)", "a_i", "intercept of the first line of function i (i = 1, 2, ...)", "[y]"},
    {"p(4i)", "b_i", "slope of the first line of function i", "[y]/[x]"},
    {"p(4i+1)", "c_i", "intercept of the second line of function i", "[y]"},
    {"p(4i+2)", "d_i", "slope of the second line of function i", "[y]/[x]"},
};

// The elastic line has an area but no width, since it is a delta, so this table has one parameter
// fewer than that of model 115 and the centre moves from p7 to p6. All three areas share one unit
// and can be added to give the total.
constexpr ParamDoc kDll[] = {
    {"p1, p2", "w1, w2", "half widths of the two Lorentzians (taken absolute)", "[x]"},
    {"p3", "elastic", "area of the elastic line, an exact delta at the centre (taken absolute)", "[y][x]"},
    {"p4, p5", "a1, a2", "areas of the two Lorentzians (taken absolute)", "[y][x]"},
    {"p6", "centre", "common centre", "[x]"},
};

// Models 123 and 125 share this table, which is why the text of p1 names both meanings of the
// width. The four weights of the formula add up to 1, so p4 is the total area: e1 = 0.6 and e2 =
// 0.5 give 0.3 + 0.2 + 0.3 + 0.2.
constexpr ParamDoc kInternal[] = {
    {"p1", "w0", "width of the base line (Lorentzian half width; model 123: Gaussian standard deviation)",
     "[x]"},
    {"p2", "w1", "Lorentzian half width of internal motion 1", "[x]"},
    {"p3", "w2", "Lorentzian half width of internal motion 2", "[x]"},
    {"p4", "area", "total area", "[y][x]"},
    {"p5", "e1", "elastic fraction of internal motion 1", "1"},
    {"p6", "e2", "elastic fraction of internal motion 2", "1"},
    {"p7", "centre", "common centre", "[x]"},
};

// There is no area row because the profile of model 124 has unit area. The two widths are of
// different kinds, a standard deviation and a half width, so equal numbers in p1 and p2 do not
// mean equally broad parts.
constexpr ParamDoc kVoigt[] = {
    {"p1", "sigma", "standard deviation of the Gaussian part (taken absolute)", "[x]"},
    {"p2", "gamma", "half width of the Lorentzian part (taken absolute)", "[x]"},
    {"p3", "centre", "centre", "[x]"},
};

// ------------------------------------------------------------ diffusion, rotation
constexpr ParamDoc kDif[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "W0", "half width of the second, q-independent Lorentzian", "[x]"},
    {"p5", "D", "diffusion coefficient: the first Lorentzian's half width is D q^2", "[x] A^2"},
    {"p(5+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(14+i)", "frac_i", "fraction of the diffusion line in spectrum i", "1"},
    {"p(23+i)", "centre_i", "centre of spectrum i", "[x]"},
};

// The layout is that of model 111, with areas at p6 to p14, fractions at p15 to p23 and centres at
// p24 to p32, but p4 adds to D q^2 here and does not stand alone as a width. At frac_i = 1 only
// the line of half width D q^2 is left.
constexpr ParamDoc kDif1conf[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "Wc", "half width added by the confined motion", "[x]"},
    {"p5", "D", "diffusion coefficient: half width D q^2", "[x] A^2"},
    {"p(5+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(14+i)", "frac_i", "elastic fraction of the confined motion in spectrum i", "1"},
    {"p(23+i)", "centre_i", "centre of spectrum i", "[x]"},
};

// Six shared parameters put every block one place later than in model 118, and the second elastic
// fraction adds a fourth block: p7 to p15, p16 to p24, p25 to p33 and p34 to p42. The four weights
// add up to 1, so area_i stays the whole area of the spectrum.
constexpr ParamDoc kDif2conf[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "Wa", "half width added by confined motion a", "[x]"},
    {"p5", "Wb", "half width added by confined motion b", "[x]"},
    {"p6", "D", "diffusion coefficient: half width D q^2", "[x] A^2"},
    {"p(6+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(15+i)", "e1_i", "elastic fraction of motion a in spectrum i", "1"},
    {"p(24+i)", "e2_i", "elastic fraction of motion b in spectrum i", "1"},
    {"p(33+i)", "centre_i", "centre of spectrum i", "[x]"},
};

// tau and beta stand after the per-spectrum blocks, so their places depend on the number of
// spectra: p25 and p26 for up to nine, p31 and p32 for S = 12 (6 + 2 * 12 = 30 come before). At
// tau = 0 the denominator (1 + 2 Dr tau)^beta is 1, and beta has no effect.
constexpr ParamDoc kDifrot[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "R", "radius of the rotation", "A"},
    {"p5", "Dr", "rotational diffusion rate, as a width", "[x]"},
    {"p6", "D", "translational diffusion coefficient: half width D q^2", "[x] A^2"},
    {"p(6+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(15+i)", "centre_i", "centre of spectrum i", "[x]"},
    {"p25", "tau", "residence time of the jumps (0: free rotation)", "1/[x]"},
    {"p26", "beta", "exponent of the jump term", "1"},
};

// Up to p24 this equals the table of model 112, but p25 is a ratio here and a time there, so a
// parameter set can't be passed between them as it is. At aniso = 1 both rotational widths are 2
// Dr + D q^2 and the weights 1 and 2 join to the 3 j1(qR)^2 of model 112 at tau = 0.
constexpr ParamDoc kDifrota[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "R", "radius of the rotation", "A"},
    {"p5", "Dr", "rotational diffusion rate, as a width", "[x]"},
    {"p6", "D", "translational diffusion coefficient: half width D q^2", "[x] A^2"},
    {"p(6+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(15+i)", "centre_i", "centre of spectrum i", "[x]"},
    {"p25", "aniso", "anisotropy: the second rate is aniso Dr (1: isotropic)", "1"},
};

// Wc takes p6 and pushes D to p7, one place later than in models 112 and 113. Three blocks of nine
// follow, p8 to p16, p17 to p25 and p26 to p34. No jump parameters come after them, as the model
// has tau = 0.
constexpr ParamDoc kDifrotconf[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "R", "radius of the rotation", "A"},
    {"p5", "Dr", "rotational diffusion rate, as a width", "[x]"},
    {"p6", "Wc", "half width added by the confined motion", "[x]"},
    {"p7", "D", "translational diffusion coefficient: half width D q^2", "[x] A^2"},
    {"p(7+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(16+i)", "e_i", "elastic fraction of the confined motion in spectrum i", "1"},
    {"p(25+i)", "centre_i", "centre of spectrum i", "[x]"},
};

// The positions are those of model 112, yet p6 has another unit because the flow width grows with
// q and not with q^2. For p6 = 0.2 and q = 1.5 the flow line has a standard deviation of 0.3,
// where a diffusion line would have a half width of 0.45.
constexpr ParamDoc kFlowrot[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "R", "radius of the rotation", "A"},
    {"p5", "Dr", "rotational diffusion rate, as a width", "[x]"},
    {"p6", "v", "flow speed: the flow line is a Gaussian of standard deviation v q", "[x] A"},
    {"p(6+i)", "area_i", "area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(15+i)", "centre_i", "centre of spectrum i", "[x]"},
    {"p25", "tau", "residence time of the jumps (0: free rotation)", "1/[x]"},
    {"p26", "beta", "exponent of the jump term", "1"},
};

// ------------------------------------------------------------ dielectric
constexpr ParamDoc kHncc1cc2[] = {
    {"p1", "ltauHN", "log10 of the HN relaxation time", "log10 s"},
    {"p2", "ltauCC1", "log10 of the relaxation time of CC process 1", "log10 s"},
    {"p3", "ltauCC2", "log10 of the relaxation time of CC process 2", "log10 s"},
    {"p4", "dHN", "relaxation strength of the HN process", "1"},
    {"p5", "dCC1", "relaxation strength of CC process 1", "1"},
    {"p6", "dCC2", "relaxation strength of CC process 2", "1"},
    {"p7", "aHN", "HN shape a (u = (omega tau)^(1-a))", "1"},
    {"p8", "gHN", "HN asymmetry exponent", "1"},
    {"p9", "aCC1", "shape a of CC process 1", "1"},
    {"p10", "aCC2", "shape a of CC process 2", "1"},
};

// The order is times, strengths, shapes, as in model 53, but with one CC process fewer the numbers
// shift: dHN is p3 here and p4 there. Times are entered as logarithms, so p1 = -6 means 1e-6 s.
// The CC process needs no asymmetry exponent.
constexpr ParamDoc kHncc[] = {
    {"p1", "ltauHN", "log10 of the HN relaxation time", "log10 s"},
    {"p2", "ltauCC", "log10 of the CC relaxation time", "log10 s"},
    {"p3", "dHN", "relaxation strength of the HN process", "1"},
    {"p4", "dCC", "relaxation strength of the CC process", "1"},
    {"p5", "aHN", "HN shape a (u = (omega tau)^(1-a))", "1"},
    {"p6", "gHN", "HN asymmetry exponent", "1"},
    {"p7", "aCC", "CC shape a", "1"},
};

// Five shared parameters set both relaxation times at every temperature; the five blocks of ten
// then hold what varies with T. For T0 = 200, D = 5 and T = 250 the exponent is 5 * 200 / 50 = 20;
// it grows without bound as T nears T0. EA is already divided by k, so EA = 6000 at 300 K also
// gives 20.
constexpr ParamDoc kHncct[] = {
    {"p1", "ltau0VF", "log10 of the Vogel-Fulcher prefactor tau0", "log10 s"},
    {"p2", "T0", "Vogel-Fulcher temperature", "K"},
    {"p3", "Dvf", "strength D: tau = tau0 exp(D T0 / (T - T0))", "1"},
    {"p4", "ltau0A", "log10 of the Arrhenius prefactor of the CC process", "log10 s"},
    {"p5", "EA", "activation temperature E/k: tau = tau0 exp(EA / T)", "K"},
    {"p(5+i)", "dHN_i", "HN strength at temperature i (i = 1, 2, ...)", "1"},
    {"p(15+i)", "dCC_i", "CC strength at temperature i", "1"},
    {"p(25+i)", "aHN_i", "HN shape a at temperature i", "1"},
    {"p(35+i)", "gHN_i", "HN asymmetry exponent at temperature i", "1"},
    {"p(45+i)", "aCC_i", "CC shape a at temperature i", "1"},
};

// The first 55 positions are those of model 55, so its parameters carry over. Process 2 is added
// behind them: blocks at p56 to p65 and p66 to p75, then its two Arrhenius values. These two move
// with the number of temperatures, to p90 and p91 for S = 12.
constexpr ParamDoc kHncc1cc2t[] = {
    {"p1", "ltau0VF", "log10 of the Vogel-Fulcher prefactor tau0", "log10 s"},
    {"p2", "T0", "Vogel-Fulcher temperature", "K"},
    {"p3", "Dvf", "strength D: tau = tau0 exp(D T0 / (T - T0))", "1"},
    {"p4", "ltau0A", "log10 of the Arrhenius prefactor of CC process 1", "log10 s"},
    {"p5", "EA", "activation temperature E/k of CC process 1", "K"},
    {"p(5+i)", "dHN_i", "HN strength at temperature i (i = 1, 2, ...)", "1"},
    {"p(15+i)", "dCC1_i", "strength of CC process 1 at temperature i", "1"},
    {"p(25+i)", "aHN_i", "HN shape a at temperature i", "1"},
    {"p(35+i)", "gHN_i", "HN asymmetry exponent at temperature i", "1"},
    {"p(45+i)", "aCC1_i", "shape a of CC process 1 at temperature i", "1"},
    {"p(55+i)", "dCC2_i", "strength of CC process 2 at temperature i", "1"},
    {"p(65+i)", "aCC2_i", "shape a of CC process 2 at temperature i", "1"},
    {"p76", "ltau0A2", "log10 of the Arrhenius prefactor of CC process 2", "log10 s"},
    {"p77", "EA2", "activation temperature E/k of CC process 2", "K"},
};

// p1 is the logarithm of the power law's value at f = 1 Hz, where f^p2 is 1 for any exponent. With
// p1 = -2 and p2 = -1 the term is 0.01 at 1 Hz and 0.001 at 10 Hz; a falling term needs a negative
// p2.
constexpr ParamDoc kPlcc1cc2[] = {
    {"p1", "lsig", "log10 of the power law's amplitude (conductivity term 10^p1 f^p2)", "log10 [y]"},
    {"p2", "n", "exponent of the power law in f", "1"},
    {"p3", "ltauCC1", "log10 of the relaxation time of CC process 1", "log10 s"},
    {"p4", "ltauCC2", "log10 of the relaxation time of CC process 2", "log10 s"},
    {"p5", "dCC1", "relaxation strength of CC process 1", "1"},
    {"p6", "dCC2", "relaxation strength of CC process 2", "1"},
    {"p7", "aCC1", "shape a of CC process 1", "1"},
    {"p8", "aCC2", "shape a of CC process 2", "1"},
};

// The numbers in the first column are not consecutive, so the n-th row is not parameter n: deps is
// the third row but p4. Three models share the table, and p9 changes its meaning with the model.
// The beta process gets the share 1 - falpha and needs no row for it.
constexpr ParamDoc kWilliams[] = {
    {"p1", "ltauHN", "log10 of the HN (alpha) relaxation time", "log10 s"},
    {"p2", "ltaub", "log10 of the secondary (beta) relaxation time", "log10 s"},
    {"p4", "deps", "total relaxation strength", "1"},
    {"p5", "falpha", "fraction of the alpha process", "1"},
    {"p7", "aHN", "HN shape a (u = (omega tau)^(1-a))", "1"},
    {"p8", "gHN", "HN asymmetry exponent", "1"},
    {"p9", "ab", "shape of the beta process: CC a (50, 52), width in ln tau of the Gaussian (51)", "1"},
};

// ------------------------------------------------------------ structure
constexpr ParamDoc kStructure[] = {
    {"p1", "scale", "scale of both curves (model 2: of S(Q) only; models 5, 6: of g(r) only)", "1"},
    {"p2..p7", "rb0..rb5", "radial background p2 + p3 r + ... + p7 r^5", "[y]"},
    {"p8..p14", "qb0..qb6", "structure-factor background p8 + p9 Q + ... + p14 Q^6 (model 1: p8..p12)", "[y]"},
    {"p15 up", "d, s", "intramolecular distances and their widths, in the order of the model's term table "
                       "(written to d.dat by the end of a run)", "A"},
};

// ------------------------------------------------------------ complex permittivity
constexpr ParamDoc kPerm[] = {
    {"p1", "epsinf", "permittivity at high frequency", "1"},
    {"p2", "lsigma0", "log10 of the conductivity sigma0", "log10 S/m"},
    {"p3", "s", "conductivity exponent (1: dc conduction)", "1"},
    {"p4", "Aep", "electrode polarization: |eps*| of its term at f = 1 Hz (0: none)", "1"},
    {"p5", "lambda", "electrode polarization exponent", "1"},
    {"p6, p10, p14", "deps1..3", "strengths of HN relaxations 1 to 3 (0: the term is left out)", "1"},
    {"p7, p11, p15", "ltau1..3", "log10 of the relaxation times", "log10 s"},
    {"p8, p12, p16", "a1..3", "widths a, 0 <= a < 1 (0: Debye or Cole-Davidson)", "1"},
    {"p9, p13, p17", "g1..3", "asymmetries g, 0 < g <= 1 (1: Debye or Cole-Cole)", "1"},
};

// ------------------------------------------------------------ QENS models in physical units
constexpr ParamDoc kJump[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "D", "diffusion coefficient", "A^2/ps"},
    {"p5", "tau", "residence time between jumps (model 150 does not read it)", "ps"},
    {"p(5+i)", "A_i", "total area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(14+i)", "e_i", "immobile fraction (elastic share, the EISF) of spectrum i", "1"},
    {"p(23+i)", "c_i", "centre of spectrum i", "[x]"},
};

// The two times act on different widths: tau0 bends the translational width at large q, and tau1
// sets the rotational one, hbar l(l+1)/(6 tau1). For l = 1 that is hbar/(3 tau1), about 0.22 meV
// at tau1 = 1 ps. The blocks are p8 to p16, p17 to p25 and p26 to p34.
constexpr ParamDoc kTeixeira[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "D", "translational diffusion coefficient", "A^2/ps"},
    {"p5", "tau0", "residence time of the jumps (Singwi-Sjolander width)", "ps"},
    {"p6", "tau1", "rotational time: D_r = 1/(6 tau1)", "ps"},
    {"p7", "a", "radius of the rotation, the O-H distance (0.98 A)", "A"},
    {"p(7+i)", "A_i", "total area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(16+i)", "e_i", "immobile fraction of spectrum i", "1"},
    {"p(25+i)", "c_i", "centre of spectrum i", "[x]"},
};

// One immobile fraction serves all spectra, so only two blocks follow, unlike the per-spectrum e_i
// of models 150 to 154. The elastic share of each spectrum then follows from a and its q: as qa
// goes to 0, (3 j1(qa)/(qa))^2 goes to 1 and so does the EISF, whatever f is.
constexpr ParamDoc kSphere[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "a", "radius of the sphere", "A"},
    {"p5", "D", "diffusion coefficient inside the sphere", "A^2/ps"},
    {"p6", "f", "immobile fraction", "1"},
    {"p(6+i)", "A_i", "total area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(15+i)", "c_i", "centre of spectrum i", "[x]"},
};

// N is a count carried in a real parameter. A small step from 6.1 to 6.2 still rounds to 6 and
// leaves the curve unchanged, so a fit gets no slope for it; hence the advice to hold it fixed.
// For N = 2 the sum has one term, of half width 2 hbar/tau.
constexpr ParamDoc kCircle[] = {
    {"p1", "bckg0", "background, constant term", "[y]"},
    {"p2", "bckg1", "background, linear term", "[y]/[x]"},
    {"p3", "bckg2", "background, quadratic term", "[y]/[x]^2"},
    {"p4", "r", "radius of the circle", "A"},
    {"p5", "tau", "residence time on a site", "ps"},
    {"p6", "N", "number of sites (rounded, 2 to 60; hold it fixed)", "1"},
    {"p7", "f", "immobile fraction", "1"},
    {"p(7+i)", "A_i", "total area of spectrum i (i = 1, 2, ...)", "[y][x]"},
    {"p(16+i)", "c_i", "centre of spectrum i", "[x]"},
};

// The diffusion and rotation models with an elastic line: the parameters of the
// model 100 lower, then the line's area per spectrum.
template <std::size_t N>
constexpr std::array<ParamDoc, N + 1> with_elastic(const ParamDoc (&base)[N], const char* at) {
  // N is deduced from the array passed in, so a table of 8 rows gives one of 9. The empty braces
  // give each row a defined value before it is overwritten, as the result has to be a constant.
  std::array<ParamDoc, N + 1> a{};
  for (std::size_t k = 0; k < N; ++k) a[k] = base[k];
  // The position comes in as text because it can't be worked out from N: rows stand for whole
  // blocks, and the 8 rows of the model 111 table reach up to p32. The caller must therefore keep
  // it in step with the base table.
  a[N] = {at, "A0_i", "area of the elastic line of spectrum i, a delta at its centre", "[y][x]"};
  // An array can't be returned by value in its built-in form, hence std::array. The copied rows
  // refer to string literals, which last for the whole run.
  return a;
}
// Five shared parameters and three blocks of nine end at 5 + 27 = 32, so the elastic areas take
// p33 to p41. For S = 12 spectra they begin at p42.
constexpr auto kDifEl = with_elastic(kDif, "p(32+i)");
// The elastic block comes after tau and beta, not directly after the centres: 6 + 2 * 9 + 2 = 26.
// For S = 12 the same sum is 32, and A0_1 is p33.
constexpr auto kDifrotEl = with_elastic(kDifrot, "p(26+i)");
// Only one parameter, the anisotropy, follows the two blocks, so the offset is 6 + 18 + 1 = 25,
// one less than for model 112.
constexpr auto kDifrotaEl = with_elastic(kDifrota, "p(25+i)");
// The base has the same block layout as model 111, and so the same offset, 5 + 3 * 9 = 32.
constexpr auto kDif1confEl = with_elastic(kDif1conf, "p(32+i)");
// Four blocks follow six shared parameters here: 6 + 4 * 9 = 42, so the elastic areas take p43 to
// p51.
constexpr auto kDif2confEl = with_elastic(kDif2conf, "p(42+i)");
// Seven shared parameters and three blocks give 7 + 3 * 9 = 34. Adding a shared parameter to the
// base would shift this offset by one.
constexpr auto kDifrotconfEl = with_elastic(kDifrotconf, "p(34+i)");
// The sum is that of model 112, 6 + 18 + 2 = 26, because the flow speed takes the place of the
// diffusion coefficient.
constexpr auto kFlowrotEl = with_elastic(kFlowrot, "p(26+i)");

// ------------------------------------------------------------ the entries
constexpr const char* kQens = "Spectra in energy transfer x, spectrum i at q = its z value 2 (1/A). The "
                              "positions are those of up to nine spectra; over S > 9 spectra every per-spectrum "
                              "block holds S: p(a+i), p(a+S+i), p(a+2S+i), ..., and the parameters after the "
                              "blocks move up with them.";
// Since the shapes have unit area, the area parameters of these models keep their meaning when the
// curve is convolved with a resolution that itself has unit area.
constexpr const char* kUnitArea = "Unit-area line shapes for a resolution convolution; x is the energy transfer.";
// Models 55 and 56 share this note. The blocks of model 55 end at p(5+4S+i); those at 5S and 6S
// and the two closing values belong to model 56. For S = 10 the formulas give back the table's p76
// and p77.
constexpr const char* kSeries = "A temperature series: function i at T = its z value 1 (K); x is the frequency "
                                "in Hz, never convolved. The positions are those of up to ten temperatures; over "
                                "S > 10 every per-temperature block holds S: p(5+i), p(5+S+i), ..., p(5+6S+i), "
                                "then p(5+7S+1), p(5+7S+2).";
// Meant for models 53, 54 and 57, where the fit compares eps'' itself; models 50 to 52 have a note
// of their own because they are fitted in logarithms.
constexpr const char* kDielectric = "x is the frequency in Hz; the loss eps'' is fitted directly, never convolved.";
// Fitting logarithms weighs relative deviations: a misfit from 0.01 to 0.02 counts as much as one
// from 1 to 2. Logarithms also need a frequency and a loss above zero. The limit of 500 is only
// text here and has to agree with the program.
constexpr const char* kLogLog = "Function 1 only; the program fits log10 eps'' against log10 f (at most 500 "
                                "points), x the frequency in Hz.";
// The models take f and form omega themselves: at f = 1 Hz omega is about 6.283. Because the three
// use one table, a change to a row of it changes the documentation of all three.
constexpr const char* kPermNote = "x is the frequency f in Hz, omega = 2 pi f; never convolved. Models 58, 59 "
                                  "and 60 read one layout, so eps' and eps'' of a sample share their parameters.";
// In the tables of models 150 to 156 nothing follows the per-spectrum blocks, so this note, unlike
// that of models 111 to 141, speaks of no parameters that move up. For model 150 with S = 12 the
// blocks start at p6, p18 and p30.
constexpr const char* kQensSi = "Spectra in energy transfer x (meV, or ueV by the QENS record), spectrum i at "
                                "q = its z value 2 (1/A). The elastic line is an exact delta. The positions are "
                                "those of up to nine spectra; over S > 9 every per-spectrum block holds S: "
                                "p(a+i), p(a+S+i), p(a+2S+i).";
// Here area_i is the area of the base model alone and A0_i comes on top of it, so the elastic
// share is a quotient of the two: A0_i = 2 and area_i = 6 give 0.25. In models 150 to 156 the
// fraction is a parameter itself.
constexpr const char* kQensEl = "Spectra in energy transfer x, spectrum i at q = its z value 2 (1/A). "
                                "EISF = A0_i / (A0_i + area_i). The positions are those of up to nine spectra; "
                                "over S > 9 every per-spectrum block (A0_i the last) holds S, and the parameters "
                                "after the blocks move up with them.";
// For these models the function number chooses the kind of curve, and with it the meaning and unit
// of x; it does not count spectra of one kind as in the QENS models.
constexpr const char* kStructureNote = "Function 1 is the structure factor S(Q) (x = Q in 1/A), function 2 "
                                       "the radial distribution g(r) (x = r in A).";

// Each entry holds the number, title, formula, note and parameter table, in this order; an empty
// note means there is nothing to add. Entries must stand in strictly increasing number, because
// the lookup halves the table. Several entries refer to one parameter table, such as 112 and 132,
// so editing a row changes the text of every model that uses it.
constexpr ModelDoc kDocs[] = {
    {1, "structure of liquid CCl3F (freon 11)", "S(Q) and g(r) of the rigid molecule", kStructureNote, kStructure},
    {2, "structure of liquid CCl2F-CCl2F (freon 12), trans and gauche",
     "S(Q) and g(r) of the two conformers, gauche fraction p15, torsion p16; g(r) scaled by p38", kStructureNote,
     kStructure},
    {4, "structure of liquid CCl4", "S(Q) and g(r) of the tetrahedral molecule", kStructureNote, kStructure},
    {5, "structure of liquid trans-ClHC=CHCl", "S(Q) and g(r) of the planar molecule; S(Q) scaled by p29",
     kStructureNote, kStructure},
    {6, "structure of liquid trans-ClDC=CDCl (deuterated)", "as model 5 with deuterium", kStructureNote,
     kStructure},
    {50, "dielectric loss: HN alpha x CC beta (Williams ansatz)",
     "eps'' = deps (falpha HN + (1 - falpha) beta_eff), from distributions of relaxation times", kLogLog,
     kWilliams},
    {51, "dielectric loss: HN alpha x Gaussian beta in ln tau (Williams ansatz)",
     "eps'' = deps (falpha HN + (1 - falpha) beta_eff)", kLogLog, kWilliams},
    {52, "dielectric loss: HN alpha + CC beta", "eps'' = deps (falpha HN + (1 - falpha) CC)", kLogLog, kWilliams},
    {53, "dielectric loss: one HN and two CC processes",
     "eps'' = dHN HN(tauHN, aHN, gHN) + dCC1 CC(tauCC1, aCC1) + dCC2 CC(tauCC2, aCC2)", kDielectric, kHncc1cc2},
    {54, "dielectric loss: one HN and one CC process", "eps'' = dHN HN(tauHN, aHN, gHN) + dCC CC(tauCC, aCC)",
     kDielectric, kHncc},
    {55, "dielectric loss over temperature: HN (Vogel-Fulcher) + CC (Arrhenius)",
     "eps''_i = dHN_i HN(tau_VF(T), aHN_i, gHN_i) + dCC_i CC(tau_A(T), aCC_i)", kSeries, kHncct},
    {56, "dielectric loss over temperature: HN (Vogel-Fulcher) + two CC (Arrhenius)",
     "eps''_i = model 55 + dCC2_i CC(tau_A2(T), aCC2_i)", kSeries, kHncc1cc2t},
    {57, "dielectric loss: conductivity power law and two CC processes",
     "eps'' = 10^lsig f^n + dCC1 CC(tauCC1, aCC1) + dCC2 CC(tauCC2, aCC2)", kDielectric, kPlcc1cc2},
    {58, "complex permittivity: the real part eps'",
     "eps* = epsinf + sum_k deps_k / (1 + (i omega tau_k)^(1-a_k))^g_k + (sigma0/(i eps0 omega))^s "
     "+ Aep (i f/1 Hz)^(-lambda); y = eps' = Re eps*",
     kPermNote, kPerm},
    {59, "complex permittivity: the loss eps''", "y = eps'' = -Im eps*, eps* as in model 58", kPermNote, kPerm},
    {60, "complex permittivity: the derivative spectrum eps''_der",
     "y = -(pi/2) d eps'/d ln omega, eps* as in model 58 (the dc conduction drops out)", kPermNote, kPerm},
    {100, "polynomial of degree 9", "y = c0 + c1 x + ... + c9 x^9", "", kPoli},
    {101, "three Gaussians on a quadratic background",
     "y = bckg0 + bckg1 x + bckg2 x^2 + sum_k area_k exp(-(x - centre_k)^2 / (2 sigma_k^2)) / (sigma_k sqrt(2 pi))",
     "", kGauss},
    {102, "three Gaussians on a background of logarithmic coefficients",
     "y = 10^lbckg0 + 10^lbckg1 x + 10^lbckg2 x^2 + the three Gaussians of model 101", "", kGaussl},
    {103, "five Lorentzians on a quadratic background",
     "y = bckg0 + bckg1 x + bckg2 x^2 + sum_k (area_k/pi) width_k / ((x - centre_k)^2 + width_k^2); needs npar 18",
     "", kLorentz},
    {110, "two Lorentzians of one centre per function, on a quadratic background",
     "y = bckg + (area/pi) (frac L(w1) + (1 - frac) L(w2)), L(w) = w / ((x - centre)^2 + w^2)",
     "Each function with its own area, fraction, widths and centre; the positions are those of up to five "
     "functions, over S > 5 every block holds S: p(3+i), p(3+S+i), ..., p(3+4S+i).", kL2},
    {111, "translational diffusion: a D q^2 Lorentzian and a q-independent one",
     "y = bckg + (area_i/pi) (frac_i L(D q^2) + (1 - frac_i) L(W0))", kQens, kDif},
    {112, "diffusion and isotropic rotation (jumps when tau > 0), Sears' series to l = 1",
     "y = bckg + (area_i/pi) (j0(qR)^2 L(D q^2) + 3 j1(qR)^2 L(W1)), W1 = 2 Dr/(1 + 2 Dr tau)^beta + D q^2", kQens,
     kDifrot},
    {113, "diffusion and anisotropic rotation, series to l = 1",
     "y = bckg + (area_i/pi) (j0(qR)^2 L(D q^2) + j1(qR)^2 L(2 Dr + D q^2) + 2 j1(qR)^2 L(Dr + aniso Dr + D q^2))",
     kQens, kDifrota},
    {114, "stretched exponential (Kohlrausch-Williams-Watts)", "y = exp(-(x/tau)^beta_i)",
     "x is the time; function i has its own beta, p(9+i).", kKww},
    {115, "three Lorentzians of one centre", "y = a1 L1 + a2 L2 + a3 L3, unit-area Lorentzians of half widths w1..w3",
     kUnitArea, kLll},
    {116, "a Gaussian and two Lorentzians of one centre", "y = a1 G(sigma) + a2 L(w2) + a3 L(w3), unit-area shapes",
     kUnitArea, kGll},
    {117, "broken line (a kink), per function",
     "y = a_i + b_i x up to xbreak, then c_i + d_i x; with join = 1, c_i = (b_i - d_i) xbreak + a_i",
     "The functions share the break; function i has its four parameters p(4i-1)..p(4i+2).", kKink},
    {118, "diffusion and one confined motion",
     "y = bckg + (area_i/pi) (frac_i L(D q^2) + (1 - frac_i) L(D q^2 + Wc))", kQens, kDif1conf},
    {119, "diffusion and two confined motions",
     "y = bckg + (area_i/pi) (e1 e2 L(G) + (1-e1) e2 L(G+Wa) + e1 (1-e2) L(G+Wb) + (1-e1)(1-e2) L(G+Wa+Wb)), "
     "G = D q^2",
     kQens, kDif2conf},
    {120, "diffusion, rotation (series to l = 6) and a confined motion",
     "each Lorentzian L(W) of model 112 (tau = 0, l = 1..6) becomes e_i L(W) + (1 - e_i) L(W + Wc)", kQens,
     kDifrotconf},
    {121, "flow and rotation",
     "y = bckg + (area_i/pi) (j0(qR)^2 G_vq + 3 j1(qR)^2 L(W1)), G_vq a Gaussian of standard deviation v q", kQens,
     kFlowrot},
    {122, "an elastic line and two Lorentzians of one centre",
     "y = elastic delta(x - centre) + a1 L(w1) + a2 L(w2), the delta an exact elastic line", kUnitArea,
     kDll},
    {123, "a Gaussian convolved with two internal motions (Voigt profiles)",
     "y = area (e1 e2 G(w0) + (1-e1) e2 V(w0,w1) + e1 (1-e2) V(w0,w2) + (1-e1)(1-e2) V(w0,w1+w2))", kUnitArea,
     kInternal},
    {124, "a Voigt profile of unit area", "y = Voigt(x - centre; sigma, gamma)", kUnitArea, kVoigt},
    {125, "a Lorentzian convolved with two internal motions",
     "y = area (e1 e2 L(w0) + (1-e1) e2 L(w0+w1) + e1 (1-e2) L(w0+w2) + (1-e1)(1-e2) L(w0+w1+w2))", kUnitArea,
     kInternal},
    {132, "model 112 with the whole rotation series (every l)",
     "y = bckg + (area_i/pi) sum_l (2l+1) j_l(qR)^2 L(W_l)", kQens, kDifrot},
    {133, "model 113 with the whole rotation series (every l)", "as model 113, summed over every l", kQens,
     kDifrota},
    {140, "model 120 with the whole rotation series (every l)", "as model 120, summed over every l", kQens,
     kDifrotconf},
    {141, "model 121 with the whole rotation series and a unit-area flow line",
     "y = bckg + area_i (j0(qR)^2 G_vq + (1/pi) sum_{l>=1} (2l+1) j_l(qR)^2 L(W_l))", kQens, kFlowrot},
    {150, "jump diffusion, Fick's law, with an elastic line",
     "y = bckg + A_i (e_i delta(x - c_i) + (1 - e_i) L(G)), G = hbar D q^2", kQensSi, kJump},
    {151, "jump diffusion, Chudley-Elliott's law, with an elastic line",
     "as model 150 with G = (hbar/tau) (1 - sin(q l)/(q l)), l^2 = 6 D tau", kQensSi, kJump},
    {152, "jump diffusion, Singwi-Sjolander's law, with an elastic line",
     "as model 150 with G = hbar D q^2 / (1 + D q^2 tau)", kQensSi, kJump},
    {153, "jump diffusion, Hall-Ross's law, with an elastic line",
     "as model 150 with G = (hbar/tau) (1 - exp(-D q^2 tau))", kQensSi, kJump},
    {154, "water: jump diffusion and rotation (Teixeira et al.), with an elastic line",
     "y = bckg + A_i (e_i delta + (1 - e_i) sum_l (2l+1) j_l(qa)^2 L(G_T + hbar l(l+1)/(6 tau1))), G_T of "
     "model 152 with D and tau0",
     kQensSi, kTeixeira},
    {155, "diffusion inside a sphere (Volino-Dianoux), with an elastic line",
     "y = bckg + A_i (EISF delta + (1 - f) sum_(l,n) (2l+1) A_ln(qa) L(hbar x_ln^2 D/a^2)), "
     "EISF = f + (1 - f) (3 j1(qa)/(qa))^2",
     kQensSi, kSphere},
    {156, "jumps among N sites on a circle, with an elastic line",
     "y = bckg + A_i (EISF delta + (1 - f) sum_(n=1..N-1) B_n(qr) L((2 hbar/tau) sin^2(pi n/N))), "
     "EISF = f + (1 - f) B_0(qr)",
     kQensSi, kCircle},
    {211, "model 111 with an elastic line", "model 111 + A0_i delta(x - centre_i)", kQensEl, kDifEl},
    {212, "model 112 with an elastic line", "model 112 + A0_i delta(x - centre_i)", kQensEl, kDifrotEl},
    {213, "model 113 with an elastic line", "model 113 + A0_i delta(x - centre_i)", kQensEl, kDifrotaEl},
    {218, "model 118 with an elastic line", "model 118 + A0_i delta(x - centre_i)", kQensEl, kDif1confEl},
    {219, "model 119 with an elastic line", "model 119 + A0_i delta(x - centre_i)", kQensEl, kDif2confEl},
    {220, "model 120 with an elastic line", "model 120 + A0_i delta(x - centre_i)", kQensEl, kDifrotconfEl},
    {221, "model 121 with an elastic line", "model 121 + A0_i delta(x - centre_i)", kQensEl, kFlowrotEl},
    {232, "model 132 with an elastic line", "model 132 + A0_i delta(x - centre_i)", kQensEl, kDifrotEl},
    {233, "model 133 with an elastic line", "model 133 + A0_i delta(x - centre_i)", kQensEl, kDifrotaEl},
    {240, "model 140 with an elastic line", "model 140 + A0_i delta(x - centre_i)", kQensEl, kDifrotconfEl},
    {241, "model 141 with an elastic line", "model 141 + A0_i delta(x - centre_i)", kQensEl, kFlowrotEl},
};

// Each entry is compared with the one before it, so the loop starts at 1. The test uses >= and so
// refuses a repeated number as well as a falling one: 112 followed by 112 fails, and so does 211
// followed by 156.
constexpr bool sorted_by_number() {
  for (std::size_t k = 1; k < std::size(kDocs); ++k)
    if (kDocs[k - 1].number >= kDocs[k].number) return false;
  // Comparing neighbours is enough: if each number is greater than the one before it, the whole
  // table is in order and no number occurs twice.
  return true;
}
// The check runs in the compiler and costs nothing at run time. An entry put in the wrong place
// stops the build; without this the binary search could miss models that are in the table.
static_assert(sorted_by_number(), "the entries stand in increasing model number");

}  // namespace

// Returns the entry of a model, or a null pointer when the number has none, so a caller must test
// the result. The pointer leads into the constant table: it stays valid for the whole run and must
// not be freed.
const ModelDoc* model_doc(int number) {
  // The search finds the first entry whose number is not below the one asked for. That is the
  // entry itself if it exists, and otherwise its next higher neighbour: asking for 3 stops at
  // model 4.
  const auto* e = std::lower_bound(std::begin(kDocs), std::end(kDocs), number,
                                   [](const ModelDoc& d, int n) { return d.number < n; });
  // The end has to be tested first, since a number above the last entry, such as 300, yields the
  // end position, which may not be read. The second test turns down a neighbour found in place of
  // a missing number.
  return e != std::end(kDocs) && e->number == number ? e : nullptr;
}

// The span is a view of the constant table with its length, not a copy, so it can be kept for the
// whole run. Going through it gives the models in increasing number.
std::span<const ModelDoc> model_docs() { return kDocs; }

}  // namespace zarpel::model_detail
