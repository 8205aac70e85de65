// Cost of the structure models per data point. Every call rebuilds the molecule from
// the parameters (model 1: four quadratics; model 2: two conformers, three
// quadratics, two arctangents) and then sums one exponential (radial function) or one
// sine and one exponential (structure factor) per term, so the figures show what the
// geometry costs next to the terms: compare model 4 (two terms, no geometry) with the
// others.
#include <benchmark/benchmark.h>

#include "models/model_call.h"
#include "models/structure.h"

namespace zarpel {
namespace {

constexpr int kPoints = 1000;

// A CCl3-CClF2 / CCl2F-CCl2F / trans ClHC=CHCl parameter set with every geometry real.
ParVec molecule(int model) {
  ParVec p;
  p(1) = 1.0;
  for (int n = 20; n <= 38; ++n) p(n) = 0.06;
  const double m1[] = {1.33, 1.56, 1.77, 1.76, 1.75, 2.15, 2.72, 2.88, 3.16, 3.70, 4.41};
  const double m2[] = {0.4, 65.0, 1.55, 1.35, 2.71, 2.57, 1.76, 2.89, 2.36, 2.71, 2.73, 2.89};
  const double m5[] = {1.33, 1.73, 2.6959, 1.08, 2.4078};
  switch (model) {
    case 1:
      for (int n = 0; n < 11; ++n) p(15 + n) = m1[n];
      for (int n = 26; n <= 37; ++n) p(n) = 0.06;
      break;
    case 2:
      for (int n = 0; n < 12; ++n) p(15 + n) = m2[n];
      for (int n = 27; n <= 38; ++n) p(n) = 0.06;
      break;
    case 4:
      p(15) = 1.77;
      p(16) = p(17) = 0.06;
      break;
    default:
      for (int n = 0; n < 5; ++n) p(15 + n) = m5[n];
      p(29) = 1.0;
      break;
  }
  return p;
}

using Routine = void (*)(const EvalContext&, double, double&, const ParVec&);

template <Routine R, int Model>
void BM_structure(benchmark::State& state) {
  const ParVec p = molecule(Model);
  const EvalContext ec = testing::ec(1, 40);
  for (auto _ : state) {
    double sum = 0.0;
    for (int k = 0; k < kPoints; ++k) {
      double y = 0.0;
      R(ec, 0.5 + 0.004 * k, y, p);
      sum += y;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

BENCHMARK(BM_structure<&sqccl4, 4>)->Name("sqccl4");
BENCHMARK(BM_structure<&rdfccl4, 4>)->Name("rdfccl4");
BENCHMARK(BM_structure<&sq11, 1>)->Name("sq11");
BENCHMARK(BM_structure<&rdf11, 1>)->Name("rdf11");
BENCHMARK(BM_structure<&sq12, 2>)->Name("sq12");
BENCHMARK(BM_structure<&rdf12, 2>)->Name("rdf12");
BENCHMARK(BM_structure<&sqtransh, 5>)->Name("sqtransh");
BENCHMARK(BM_structure<&rdftransh, 5>)->Name("rdftransh");

}  // namespace
}  // namespace zarpel

BENCHMARK_MAIN();
