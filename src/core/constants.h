// Capacities and constants shared by the whole program.
#pragma once

#include <cstddef>

namespace zarpel {

// Capacities of the run state; fixed, the same everywhere.
constexpr int kMaxFunc = 128;         // functions of a par file (spectra of a global fit)
constexpr int kMaxPar = 1000;         // parameter numbers 1..1000
constexpr int kMaxData = 5000;        // data records per function
constexpr int kMaxZ = 10;             // z values per function
constexpr int kMaxConvRecords = 10000;  // records of a resolution file
constexpr int kConvHalf = 5000;       // convolution grid and resolution index -5000..5000
constexpr int kMaxList = 100;         // groups, members, relations, contours, peaks, peak values
constexpr int kNBins = 10000;         // histogram bins per parameter and for the misfit
constexpr int kRandBuffer = 1000000;  // random numbers drawn per buffer fill
constexpr int kMaxDielPoints = 500;   // frequencies of the dielectric models 50-52 in a function's range
constexpr int kMaxPeaks = 10;         // peak curves of the peak split (console "pk")
constexpr int kMaxL = 6;              // longest series over l of the rotation models
constexpr int kMaxSeries = 128;       // longest complete rotation series: orders 0..128, for qR up to about 90
constexpr int kBivariateBins = 5000;  // bins per direction of the bivariate density (console "ct")
// The capacities the run files' record layouts were drawn for: 20 functions and 100
// parameters. A run within them writes every record exactly as those layouts say; a
// larger run writes longer records, each still on its one line. The large per-function
// and per-parameter tables start with these many rows and grow to what a run loads.
constexpr int kLayoutFunc = 20;
constexpr int kLayoutPar = 100;
// Records a writer builds in one buffer: the longest is the chi file's, cycle, misfit
// and three percentages, then one acceptance per parameter and one misfit per function.
constexpr int kMaxRecordItems = 5 + kMaxPar + kMaxFunc;
// States kept in the chain statistics' thinned store: at most 65536 rows, halved until
// the store holds at most 2^22 doubles (32 MiB) whatever the number of fitted
// parameters (65536 rows up to 64 of them, 32768 up to 128, 8192 for 300).
constexpr std::size_t kStoreRows = 65536;
constexpr std::size_t kStoreDoubles = std::size_t{1} << 22;

// Fraction of the cycles asked for that is burn-in: the chain statistics leave it out,
// and step mode 2 learns its proposal in it. The burn-in of a chain of n cycles is
// static_cast<int>(kBurnFraction * n) cycles.
constexpr double kBurnFraction = 0.2;

// The lowest misfit before any minimum has been met.
constexpr double kNoMinimum = 1.0e10;

// The unit-area line shapes use pi and 2 pi as single-precision values widened to
// double; the fitted widths and areas users have published depend on these exact
// numbers, so they are kept apart from the double-precision pi the other models use.
constexpr double kPiSingle = 3.1415927410125732;     // (double)(float)pi
constexpr double kTwoPiSingle = 6.2831854820251465;  // (double)(float)(2 pi)
constexpr double kPi = 3.141592653589793;            // double-precision pi
constexpr double kSqrtTwoPi = 2.5066282746310002;    // sqrt(2 pi), the Gaussians of 101/102

// Physical constants of the QENS models (CODATA 2018, exact digits as published):
// hbar converts a rate in 1/ps to an energy width, hbar * (1/tau) in meV; k_B converts
// a temperature in K to an energy in meV (the detailed-balance factor).
constexpr double kHbarMeVps = 0.6582119569;      // reduced Planck constant, meV ps
constexpr double kBoltzmannMeVperK = 0.08617333262;  // Boltzmann constant, meV/K
constexpr double kMicroPerMilli = 1000.0;         // ueV per meV
// The vacuum permittivity in F/m (CODATA 2018 recommended value): turns a conductivity
// in S/m into the loss sigma/(eps0 omega) of the permittivity models.
constexpr double kEps0 = 8.8541878128e-12;

// The random generator is started from this fixed seed at luxury level 4 before
// every chain, so a run is reproducible.
constexpr int kSeed = 314159265;
constexpr int kLuxury = 4;

// "No folder": the output-folder name that means files go to the working directory.
constexpr const char* kNoFolder = "pelotudo";

// Marks the mean of an empty marginal distribution (-666.666 in single precision).
constexpr double kEmptyMean = -666.666015625;

// The resolution column of a record that has none: 666.6 in single precision.
constexpr double kNoResolution = 666.5999755859375;

// Energy and wavelength units of neutron spectra, from the exact SI values of h, e and
// c and the CODATA 2018 neutron mass m_n = 1.67492749804e-27 kg (Tiesinga et al., Rev.
// Mod. Phys. 93 (2021) 025010). The fits of spectra read from instrument files work in
// meV and 1/angstrom.
constexpr double kMeVPerTHz = 4.135667696923859;     // h / e, in meV per THz
constexpr double kMeVPerInvCm = 0.12398419843320026;  // h c (1 cm^-1) / e, in meV
// A neutron of energy E (meV) has the wavelength lambda = h / sqrt(2 m_n E); this is
// lambda sqrt(E) in angstrom meV^(1/2).
constexpr double kNeutronLambdaSqrtE = 9.044568002855648;

}  // namespace zarpel
