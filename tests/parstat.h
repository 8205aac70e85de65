// Reads the statistics a run leaves in parstat.dat, for tests that judge a fit.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace zarpel::testing {

struct Interval {
  double pmax, errdown, errup;
};

// parstat.dat: one line per parameter after the header line that starts "Paramet";
// entries are numbered in file order from 1.
inline std::map<int, Interval> read_parstat(const std::string& name) {
  std::ifstream in(name);
  std::string line;
  std::map<int, Interval> out;
  bool header = false;
  int ip = 0;
  while (std::getline(in, line)) {
    if (line.rfind("Paramet", 0) == 0) {
      header = true;
      continue;
    }
    if (!header) continue;
    std::istringstream f(line.substr(5));
    double n, parmin, pmed, pmax, down, up;
    f >> n >> parmin >> pmed >> pmax >> down >> up;
    out[++ip] = {pmax, down, up};
  }
  return out;
}

}  // namespace zarpel::testing
