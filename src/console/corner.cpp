// The corner plot: every pair of fitted parameters in one gnuplot multiplot, drawn
// from the chain file after its burn-in. The diagonal holds each parameter's marginal
// density with its central 68 % interval, the panels below it the joint densities of
// the pairs with the contours of their 68 % and 95 % highest-density regions.
//
// The densities are computed here (posterior/corner.h) and written next to the
// script: corner_<i>.dat (bin edge, density) and corner_<i>_<j>.dat (a grid of cell
// centres and densities, one blank line after each row, as gnuplot reads a grid).
// gnuplot traces the two contours into corner_<i>_<j>.cnt before it draws.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "core/outfiles.h"
#include "core/textrec.h"
#include "core/tools.h"
#include "posterior/corner.h"

namespace zarpel {

namespace {

// %.9g, as std::to_chars writes it (the same characters, without the C library's
// locale and long-arithmetic path: the density files hold many of them).
std::string num(double v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 9);
  return std::string(b, r.ptr);
}

bool write_text(const std::string& name, const std::string& text, std::ostream& screen) {
  std::ofstream f(name, std::ios::trunc);
  f << text;
  f.close();
  if (f) return true;
  rec::write_free(screen, {"Cannot write " + name});
  return false;
}

// The file terminal with a square page: the corner plot's panels are square.
std::string square_terminal(const std::string& terminal) {
  if (terminal.find("pdfcairo") != std::string::npos) return "set term pdfcairo enhanced color font 'Helvetica,9' size 7in,7in";
  if (terminal.find("pngcairo") != std::string::npos) return "set term pngcairo enhanced font 'Helvetica,10' size 1000,1000";
  return "set term post eps color size 10,10";
}

// A tic step of 1, 2 or 5 times a power of ten that puts two or three tics on the
// range: a panel of the corner plot has room for no more labels.
double tic_step(double lo, double hi) {
  const double raw = (hi - lo) / 3.0;
  if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  return (m <= 1.0 ? 1.0 : m <= 2.0 ? 2.0 : m <= 5.0 ? 5.0 : 10.0) * p;
}

// The q-quantile (linear between the order statistics around q (n - 1)), by selection.
double quantile(std::vector<double> v, double q) {
  const double at = q * static_cast<double>(v.size() - 1);
  const auto k = static_cast<std::size_t>(at);
  const auto kth = v.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(v.begin(), kth, v.end());
  if (k + 1 >= v.size()) return *kth;
  const double next = *std::min_element(kth + 1, v.end());
  return *kth + (at - static_cast<double>(k)) * (next - *kth);
}

}  // namespace

bool write_pair_density(const Density2D& d, int i, int j, std::ostream& screen) {
  std::ostringstream f;
  for (int iy = 0; iy < d.ny; ++iy) {
    for (int ix = 0; ix < d.nx; ++ix)
      f << num(d.x0 + (ix + 0.5) * d.dx) << ' ' << num(d.y0 + (iy + 0.5) * d.dy) << ' '
        << num(d.z[static_cast<std::size_t>(iy * d.nx + ix)]) << '\n';
    f << '\n';
  }
  return write_text(corner_file_name(i, j), f.str(), screen);
}

void declare_corner_outputs(const RunInput& st, std::vector<OutFile>& v) {
  const FitSetup& s = st.setup;
  const bool console = s.interactive == 1 || s.interactive == 3;
  if ((s.gparflag != 2 && s.gparflag != 3) || (!console && (s.plotop != 1 || !st.corner_at_end))) return;
  for (const char* ext : kPictureExtensions)
    v.push_back({"the corner picture", std::string("corner") + ext, false, 0, !console});
}

bool corner_plot(RunState& st, Platform& pf, const std::vector<int>& params, bool show) {
  std::ostream& screen = pf.term.out();
  const CornerData c = corner_samples(st, params);
  if (!c.error.empty()) {
    rec::write_free(screen, {"No corner plot: " + c.error});
    return false;
  }
  const int n = static_cast<int>(c.params.size());
  if (n > kCornerReadable)
    rec::write_free(screen, {std::to_string(n) + " parameters: the corner plot reads well up to " +
                             std::to_string(kCornerReadable) + "; corner with a list of numbers (corner 1 3 5) draws fewer."});

  std::ostringstream script;
  const auto name = [&](int k) { return std::string(st.setup.p.namepar(c.params[static_cast<std::size_t>(k)]).trimmed()); };
  std::vector<double> lo(static_cast<std::size_t>(n)), hi(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const auto& s = c.samples[static_cast<std::size_t>(k)];
    const auto [a, b] = std::minmax_element(s.begin(), s.end());
    lo[static_cast<std::size_t>(k)] = *a;
    hi[static_cast<std::size_t>(k)] = *b > *a ? *b : *a + 1.0;
    if (!(*b > *a)) lo[static_cast<std::size_t>(k)] = *a - 1.0;
  }

  // The density files.
  for (int k = 0; k < n; ++k) {
    const Density1D d = density1d(c.samples[static_cast<std::size_t>(k)]);
    std::ostringstream f;
    for (std::size_t b = 0; b < d.p.size(); ++b) f << num(d.x0 + static_cast<double>(b) * d.dx) << ' ' << num(d.p[b]) << '\n';
    if (!d.p.empty()) f << num(d.x0 + static_cast<double>(d.p.size()) * d.dx) << ' ' << num(d.p.back()) << '\n';
    if (!write_text(corner_file_name(c.params[static_cast<std::size_t>(k)]), f.str(), screen)) return false;
  }
  std::vector<Density2D> joint;
  for (int r = 1; r < n; ++r)
    for (int k = 0; k < r; ++k) {
      Density2D d = density2d(c.samples[static_cast<std::size_t>(k)], c.samples[static_cast<std::size_t>(r)]);
      if (!write_pair_density(d, c.params[static_cast<std::size_t>(k)], c.params[static_cast<std::size_t>(r)], screen))
        return false;
      joint.push_back(std::move(d));
    }

  // The script: the contours traced into tables first, then the panels. In print
  // mode and without a screen the picture goes to corner.<ext>, square.
  const PictureTarget target = picture_target(pf);
  const bool to_file = st.console.printop == 1 || !target.screen;
  const std::string output = "corner" + target.extension;
  if (to_file) {
    script << square_terminal(target.terminal) << "\n";
    script << "set output " << gnuplot_quoted(output) << "\n";
  }
  script << "# Corner plot of " << n << " parameters from the chain file, " << c.samples[0].size()
         << " records after the burn-in\n";
  script << "set view map\nunset surface\nset contour base\n";
  std::size_t q = 0;
  for (int r = 1; r < n; ++r)
    for (int k = 0; k < r; ++k, ++q) {
      const int i = c.params[static_cast<std::size_t>(k)], j = c.params[static_cast<std::size_t>(r)];
      script << "set cntrparam levels discrete " << num(joint[q].level95) << ", " << num(joint[q].level68) << "\n";
      script << "set table '" << corner_file_name(i, j, ".cnt") << "'\n";
      script << "splot '" << corner_file_name(i, j) << "' using 1:2:3 with lines\n";
      script << "unset table\n";
    }
  script << "unset contour\nset surface\n";
  script << "unset key\nunset colorbox\n";
  script << "set palette defined (0 '#ffffff', 1 '#9db9e0', 2 '#1f4e99')\n";
  script << "set tics font ',8' scale 0.5\n";
  script << "set multiplot title "
         << gnuplot_quoted("Corner plot: " + std::to_string(c.samples[0].size()) +
                           " samples after the burn-in; contours hold 68 % and 95 % of the probability")
         << " font ',10'\n";
  const double left = 0.09, bottom = 0.08, right = 0.98, top = 0.94;
  const double w = (right - left) / n, h = (top - bottom) / n;
  q = 0;
  std::vector<std::size_t> pair_index(static_cast<std::size_t>(n * n), 0);
  for (int r = 1; r < n; ++r)
    for (int k = 0; k < r; ++k) pair_index[static_cast<std::size_t>(r * n + k)] = q++;
  for (int r = 0; r < n; ++r)
    for (int k = 0; k <= r; ++k) {
      const double x0 = left + k * w, y1 = top - r * h;
      script << "set lmargin at screen " << num(x0) << "; set rmargin at screen " << num(x0 + w)
             << "; set tmargin at screen " << num(y1) << "; set bmargin at screen " << num(y1 - h) << "\n";
      script << "set xrange [" << num(lo[static_cast<std::size_t>(k)]) << ":" << num(hi[static_cast<std::size_t>(k)])
             << "]\n";
      const bool bottom_row = r == n - 1;
      const std::string xtics = "set xtics " + num(tic_step(lo[static_cast<std::size_t>(k)], hi[static_cast<std::size_t>(k)]));
      script << (bottom_row ? "set format x '%.4g'\n" + xtics + " rotate by 45 right\nset xlabel " + gnuplot_quoted(name(k)) + " font ',9'\n"
                            : "set format x ''\n" + xtics + " norotate\nunset xlabel\n");
      const int i = c.params[static_cast<std::size_t>(k)];
      if (k == r) {
        const auto& s = c.samples[static_cast<std::size_t>(k)];
        script << "set yrange [0:1.1]\nset format y ''\nunset ylabel\nunset ytics\n";
        script << "set arrow 1 from " << num(quantile(s, 0.16)) << ", graph 0 to " << num(quantile(s, 0.16))
               << ", graph 1 nohead dt 2 lc rgb '#555555'\n";
        script << "set arrow 2 from " << num(quantile(s, 0.84)) << ", graph 0 to " << num(quantile(s, 0.84))
               << ", graph 1 nohead dt 2 lc rgb '#555555'\n";
        script << "plot '" << corner_file_name(i) << "' using 1:2 with fillsteps fs solid 0.35 lc rgb '#1f4e99', '' using 1:2 "
               << "with steps lc rgb '#1f4e99'\n";
        script << "unset arrow 1\nunset arrow 2\nset ytics font ',8'\n";
      } else {
        const int j = c.params[static_cast<std::size_t>(r)];
        script << "set yrange [" << num(lo[static_cast<std::size_t>(r)]) << ":" << num(hi[static_cast<std::size_t>(r)])
               << "]\n";
        script << "set ytics " << num(tic_step(lo[static_cast<std::size_t>(r)], hi[static_cast<std::size_t>(r)])) << "\n";
        script << (k == 0 ? "set format y '%.4g'\nset ylabel " + gnuplot_quoted(name(r)) + " font ',9'\n"
                          : "set format y ''\nunset ylabel\n");
        script << "plot '" << corner_file_name(i, j) << "' using 1:2:3 with image, '" << corner_file_name(i, j, ".cnt")
               << "' using 1:2 with lines lw 1.5 lc rgb '#000000'\n";
      }
    }
  script << "unset multiplot\n";
  script << " pause -1\n";
  if (!write_text(std::string(kCornerScript), script.str(), screen)) return false;
  if (to_file) {
    gnuplot(pf, kCornerScript, output);
  } else if (show) {
    gnuplot(pf, kCornerScript);
  } else {
    rec::write_free(screen, {"Corner plot in " + std::string(kCornerScript) + " (gnuplot " +
                             std::string(kCornerScript) + " shows it)"});
  }
  return true;
}

}  // namespace zarpel
