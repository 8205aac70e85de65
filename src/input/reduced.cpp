// Spectra from files that hold many (see input/reduced.h).
//
// Layouts, from their public documentation:
//   - processed NeXus, as the neutron reduction framework Mantid writes it
//     (SaveNexusProcessed; docs.mantidproject.org): an entry group
//     "mantid_workspace_1" holding the group "workspace" with the datasets "values"
//     and "errors" [spectra][points], "axis1" (the energy axis, bin edges or points,
//     attribute "units", e.g. "DeltaE" for meV) and "axis2" (the spectrum axis,
//     attribute "units", e.g. "MomentumTransfer" or "Degrees"), and the sample logs
//     under "logs/<name>/value";
//   - the grouped ASCII layout of DAVE (NIST Center for Neutron Research, "DAVE ASCII
//     data formats", www.ncnr.nist.gov/dave/documentation/ascii_help.pdf): comment
//     lines start with '#'; the number of energy points, the number of groups, the
//     energies, the group values (q), then for every group one line "intensity error"
//     per energy point;
//   - ASCII blocks as reduction software exports them: per spectrum a '#' line
//     "q = 0.5" (a unit may follow the number), then lines "energy intensity error".
#include "input/reduced.h"

#include <hdf5.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "core/constants.h"
#include "core/platform.h"
#include "core/textrec.h"

namespace zarpel {
namespace {

std::string num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The unit text without blanks, parentheses and case: "(micro eV)" -> "microev".
std::string unit_key(std::string_view u) {
  std::string k;
  for (char c : u)
    if (c != ' ' && c != '(' && c != ')' && c != '[' && c != ']') k += c;
  return lower(k);
}

bool readable(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

// Every refusal names the file and, where one is asked for, the spectrum.
class Refuse {
 public:
  explicit Refuse(const SpectrumRef& ref) : ref_(ref) {}
  [[noreturn]] void operator()(const std::string& what) const {
    throw error_stop("ERROR: spectrum " + std::to_string(ref_.index) + " of file " + ref_.file + ": " + what);
  }

 private:
  const SpectrumRef& ref_;
};

// ---------------------------------------------------------------- units

struct UnitRow {
  const char* key;
  double factor;
};

// Energy units to meV. "DeltaE" and "Energy" are the unit names of the NeXus files
// (meV); "DeltaE_inWavenumber" is cm^-1 and "DeltaE_inFrequency" GHz.
constexpr UnitRow kEnergyUnits[] = {
    {"mev", 1.0},
    {"deltae", 1.0},
    {"energy", 1.0},
    {"energytransfer", 1.0},
    {"uev", 1.0e-3},
    {"\xc2\xb5"
     "ev",
     1.0e-3},  // micro sign
    {"\xce\xbc"
     "ev",
     1.0e-3},  // Greek mu
    {"microev", 1.0e-3},
    {"ev", 1.0e3},
    {"deltae_inwavenumber", kMeVPerInvCm},
    {"cm^-1", kMeVPerInvCm},
    {"cm-1", kMeVPerInvCm},
    {"1/cm", kMeVPerInvCm},
    {"thz", kMeVPerTHz},
    {"ghz", kMeVPerTHz * 1.0e-3},
    {"deltae_infrequency", kMeVPerTHz * 1.0e-3},
};

// Momentum-transfer units to 1/angstrom.
constexpr UnitRow kQUnits[] = {
    {"momentumtransfer", 1.0}, {"1/angstrom", 1.0}, {"angstrom^-1", 1.0}, {"invangstrom", 1.0},
    {"1/a", 1.0},              {"a^-1", 1.0},       {"1/ang", 1.0},       {"ang^-1", 1.0},
    {"a-1", 1.0},              {"\xc3\x85^-1", 1.0},  // Å^-1
    {"1/\xc3\x85", 1.0},       {"1/nm", 0.1},       {"nm^-1", 0.1},
};

// Angle units to degrees.
constexpr UnitRow kAngleUnits[] = {
    {"degrees", 1.0}, {"degree", 1.0}, {"deg", 1.0}, {"angle", 1.0}, {"2theta", 1.0}, {"rad", 180.0 / kPi},
    {"radians", 180.0 / kPi},
};

template <std::size_t N>
const UnitRow* find_unit(const UnitRow (&table)[N], const std::string& key) {
  for (const UnitRow& u : table)
    if (key == u.key) return &u;
  return nullptr;
}

// Converts the energies to meV by the unit `unit` (empty: meV, said in the notes).
void energies_to_mev(Spectrum& s, const std::string& unit, const Refuse& refuse) {
  const std::string key = unit_key(unit);
  if (key.empty()) {
    s.notes += " The file names no energy unit: meV taken.";
    return;
  }
  const UnitRow* u = find_unit(kEnergyUnits, key);
  if (u == nullptr) {
    refuse("the energy axis has the unit \"" + unit +
           "\", which is not an energy unit this program knows (meV, ueV, eV, cm^-1, THz, GHz)");
  }
  if (u->factor == 1.0) return;
  for (double& x : s.x) x *= u->factor;
  s.notes += " Energies converted from " + unit + " to meV.";
}

// q from the spectrum axis value v in unit `unit` (empty: 1/angstrom); an angle needs
// the wavelength `lambda` (angstrom, 0 when the file gives none).
double q_from_axis(double v, const std::string& unit, double lambda, Spectrum& s, const Refuse& refuse) {
  const std::string key = unit_key(unit);
  if (key.empty()) return v;
  if (const UnitRow* u = find_unit(kQUnits, key)) {
    if (u->factor != 1.0) s.notes += " q converted from " + unit + " to 1/angstrom.";
    return v * u->factor;
  }
  if (const UnitRow* u = find_unit(kAngleUnits, key)) {
    if (!(lambda > 0.0)) {
      refuse("the spectrum axis holds scattering angles (" + unit +
             "), and the file logs no wavelength or incident energy to compute q from them");
    }
    // Elastic momentum transfer at scattering angle 2 theta: q = 4 pi sin(theta) / lambda.
    const double two_theta = v * u->factor * kPi / 180.0;
    s.notes += " q = 4 pi sin(theta)/lambda from the scattering angle " + num(v) + " " + unit +
               " and the wavelength " + num(lambda) + " angstrom.";
    return 4.0 * kPi * std::sin(0.5 * two_theta) / lambda;
  }
  refuse("the spectrum axis has the unit \"" + unit +
         "\", which is neither a momentum transfer (1/angstrom, 1/nm) nor a scattering angle (degrees)");
}

// ---------------------------------------------------------------- checks

// Leaves out the points at the ends of the spectrum whose intensity or error is not
// finite (masked bins), counting them; refuses one inside, where leaving it out would
// break the even energy grid, and an energy axis that does not increase.
void trim_and_check(Spectrum& s, const Refuse& refuse) {
  const std::size_t n = s.x.size();
  auto good = [&](std::size_t k) { return std::isfinite(s.y[k]) && std::isfinite(s.e[k]); };
  for (std::size_t k = 0; k < n; ++k)
    if (!std::isfinite(s.x[k])) refuse("energy " + std::to_string(k + 1) + " is not finite (" + num(s.x[k]) + ")");
  std::size_t lo = 0, hi = n;
  while (lo < hi && !good(lo)) ++lo;
  while (hi > lo && !good(hi - 1)) --hi;
  if (lo == hi) refuse("no point holds a finite intensity and error");
  for (std::size_t k = lo; k < hi; ++k) {
    if (!good(k)) {
      refuse("point " + std::to_string(k + 1) + " (energy " + num(s.x[k]) + ") holds intensity " + num(s.y[k]) +
             " and error " + num(s.e[k]) +
             ": a value that is not finite inside the spectrum cannot be left out without breaking the energy grid");
    }
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (!(s.x[k] > s.x[k - 1])) {
      refuse("the energy axis does not increase at point " + std::to_string(k + 1) + " (" + num(s.x[k]) +
             " after " + num(s.x[k - 1]) + ")");
    }
  }
  s.skipped = static_cast<int>(n - (hi - lo));
  s.x = std::vector<double>(s.x.begin() + static_cast<std::ptrdiff_t>(lo), s.x.begin() + static_cast<std::ptrdiff_t>(hi));
  s.y = std::vector<double>(s.y.begin() + static_cast<std::ptrdiff_t>(lo), s.y.begin() + static_cast<std::ptrdiff_t>(hi));
  s.e = std::vector<double>(s.e.begin() + static_cast<std::ptrdiff_t>(lo), s.e.begin() + static_cast<std::ptrdiff_t>(hi));
}

void check_index(const SpectrumRef& ref, int count, const Refuse& refuse) {
  if (ref.index < 1 || ref.index > count) {
    refuse("there is no such spectrum: the file holds " + std::to_string(count) +
           (count == 1 ? " spectrum (number 1)" : " spectra (numbers 1 to " + std::to_string(count) + ")"));
  }
}

// ---------------------------------------------------------------- NeXus (HDF5)

// An HDF5 identifier closed when it goes out of scope.
class Hid {
 public:
  Hid(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Hid() {
    if (id_ >= 0) close_(id_);
  }
  Hid(const Hid&) = delete;
  Hid& operator=(const Hid&) = delete;
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

bool has_link(hid_t loc, const std::string& name) { return H5Lexists(loc, name.c_str(), H5P_DEFAULT) > 0; }

// The names of the links in group `g`, in name order.
std::vector<std::string> links_of(hid_t g) {
  std::vector<std::string> names;
  H5G_info_t info;
  if (H5Gget_info(g, &info) < 0) return names;
  for (hsize_t k = 0; k < info.nlinks; ++k) {
    const ssize_t n = H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, k, nullptr, 0, H5P_DEFAULT);
    if (n < 0) continue;
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, k, s.data(), s.size(), H5P_DEFAULT);
    s.resize(static_cast<std::size_t>(n));
    names.push_back(s);
  }
  return names;
}

// A numeric dataset as doubles, with its dimensions; false when `name` is missing or
// not numeric.
bool read_doubles(hid_t loc, const std::string& name, std::vector<double>& v, std::vector<hsize_t>& dims) {
  if (!has_link(loc, name)) return false;
  Hid d(H5Dopen2(loc, name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!d.ok()) return false;
  Hid t(H5Dget_type(d.get()), H5Tclose);
  const H5T_class_t cls = H5Tget_class(t.get());
  if (cls != H5T_FLOAT && cls != H5T_INTEGER) return false;
  Hid sp(H5Dget_space(d.get()), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(sp.get());
  if (rank < 0) return false;
  dims.assign(static_cast<std::size_t>(rank), 0);
  H5Sget_simple_extent_dims(sp.get(), dims.data(), nullptr);
  hsize_t n = 1;
  for (hsize_t k : dims) n *= k;
  v.assign(static_cast<std::size_t>(n), 0.0);
  if (n == 0) return true;
  return H5Dread(d.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()) >= 0;
}

// Row `row` of a numeric dataset of rank 2 [rows][n] (the whole of one of rank 1),
// read alone: a file of many long spectra is not read whole for each function.
// `dims` gets the dataset's dimensions; false when `name` is missing, not numeric or
// of another rank, and when `row` lies beyond its rows.
bool read_row(hid_t loc, const std::string& name, hsize_t row, std::vector<double>& v, std::vector<hsize_t>& dims) {
  if (!has_link(loc, name)) return false;
  Hid d(H5Dopen2(loc, name.c_str(), H5P_DEFAULT), H5Dclose);
  if (!d.ok()) return false;
  Hid t(H5Dget_type(d.get()), H5Tclose);
  const H5T_class_t cls = H5Tget_class(t.get());
  if (cls != H5T_FLOAT && cls != H5T_INTEGER) return false;
  Hid sp(H5Dget_space(d.get()), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(sp.get());
  if (rank != 1 && rank != 2) return false;
  dims.assign(static_cast<std::size_t>(rank), 0);
  H5Sget_simple_extent_dims(sp.get(), dims.data(), nullptr);
  const hsize_t n = dims.back();
  if (rank == 2 && row >= dims[0]) return false;
  v.assign(static_cast<std::size_t>(n), 0.0);
  if (n == 0) return true;
  const hsize_t start[2] = {row, 0}, count[2] = {1, n};
  if (rank == 2 && H5Sselect_hyperslab(sp.get(), H5S_SELECT_SET, start, nullptr, count, nullptr) < 0) return false;
  Hid mem(H5Screate_simple(1, &n, nullptr), H5Sclose);
  return H5Dread(d.get(), H5T_NATIVE_DOUBLE, mem.get(), sp.get(), H5P_DEFAULT, v.data()) >= 0;
}

// A string attribute of the object `name` in `loc` (empty when there is none).
std::string string_attribute(hid_t loc, const std::string& name, const char* attr) {
  if (!has_link(loc, name)) return {};
  Hid obj(H5Oopen(loc, name.c_str(), H5P_DEFAULT), H5Oclose);
  if (!obj.ok() || H5Aexists(obj.get(), attr) <= 0) return {};
  Hid a(H5Aopen(obj.get(), attr, H5P_DEFAULT), H5Aclose);
  Hid t(H5Aget_type(a.get()), H5Tclose);
  if (H5Tget_class(t.get()) != H5T_STRING) return {};
  std::string s;
  if (H5Tis_variable_str(t.get()) > 0) {
    Hid mt(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(mt.get(), H5T_VARIABLE);
    H5Tset_cset(mt.get(), H5Tget_cset(t.get()));
    char* p = nullptr;
    if (H5Aread(a.get(), mt.get(), &p) >= 0 && p != nullptr) s = p;
    if (p != nullptr) H5free_memory(p);
  } else {
    const std::size_t n = H5Tget_size(t.get());
    Hid mt(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(mt.get(), n + 1);
    H5Tset_cset(mt.get(), H5Tget_cset(t.get()));
    std::string buf(n + 1, '\0');
    if (H5Aread(a.get(), mt.get(), buf.data()) >= 0) s = buf.c_str();
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Bin edges (n + 1 values) become centres; n values are taken as they are.
bool to_points(std::vector<double>& axis, std::size_t n) {
  if (axis.size() == n) return true;
  if (axis.size() != n + 1) return false;
  for (std::size_t k = 0; k < n; ++k) axis[k] = 0.5 * (axis[k] + axis[k + 1]);
  axis.resize(n);
  return true;
}

// The mean of a log's finite values, in `name`/value; false when there is none.
bool log_mean(hid_t logs, const std::string& name, double& mean, std::string& unit) {
  std::vector<double> v;
  std::vector<hsize_t> dims;
  Hid g(H5Gopen2(logs, name.c_str(), H5P_DEFAULT), H5Gclose);
  if (!g.ok() || !read_doubles(g.get(), "value", v, dims)) return false;
  double sum = 0.0;
  int n = 0;
  for (double x : v)
    if (std::isfinite(x)) sum += x, ++n;
  if (n == 0) return false;
  mean = sum / n;
  unit = string_attribute(g.get(), "value", "units");
  return true;
}

// The logs the sample temperature and the neutron wavelength are read from: the
// first log (in name order) whose name, in any case, is one of these.
constexpr const char* kTemperatureLogs[] = {"temperature", "sample_temperature", "sampletemp", "sample_temp",
                                            "temp",        "t_sample"};
constexpr const char* kWavelengthLogs[] = {"wavelength", "lambda"};
constexpr const char* kEnergyLogs[] = {"efixed", "ei", "incident_energy"};

template <std::size_t N>
std::string find_log(const std::vector<std::string>& names, const char* const (&wanted)[N]) {
  for (const char* w : wanted)
    for (const std::string& n : names)
      if (lower(n) == w) return n;
  return {};
}

Spectrum read_nexus(const SpectrumRef& ref) {
  const Refuse refuse(ref);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // the HDF5 library's own error stack stays quiet
  Hid f(H5Fopen(ref.file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
  if (!f.ok()) refuse("the HDF5 library cannot open the file");
  // The entry: "mantid_workspace_1", else the first group that holds a workspace.
  std::string entry;
  if (has_link(f.get(), "mantid_workspace_1")) {
    entry = "mantid_workspace_1";
  } else {
    Hid root(H5Gopen2(f.get(), "/", H5P_DEFAULT), H5Gclose);
    for (const std::string& n : links_of(root.get())) {
      if (H5Lexists(f.get(), (n + "/workspace").c_str(), H5P_DEFAULT) > 0) {
        entry = n;
        break;
      }
    }
  }
  if (entry.empty() || H5Lexists(f.get(), (entry + "/workspace").c_str(), H5P_DEFAULT) <= 0)
    refuse("no processed workspace (a group holding \"workspace\") in the NeXus file");
  Hid e(H5Gopen2(f.get(), entry.c_str(), H5P_DEFAULT), H5Gclose);
  Hid w(H5Gopen2(e.get(), "workspace", H5P_DEFAULT), H5Gclose);
  if (!e.ok() || !w.ok()) refuse("the workspace group cannot be opened");

  std::vector<double> axis1, axis2;
  std::vector<hsize_t> dv, de, d1, d2;
  Spectrum s;
  s.format = "NeXus";
  // The shape first (row 0), then the row asked for.
  const hsize_t row = ref.index >= 1 ? static_cast<hsize_t>(ref.index - 1) : 0;
  if (!read_row(w.get(), "values", 0, s.y, dv))
    refuse("no numeric dataset \"values\" of 1 or 2 dimensions in the workspace");
  const std::size_t nspec = dv.size() == 2 ? dv[0] : 1;
  const std::size_t npts = dv.back();
  s.count = static_cast<int>(nspec);
  check_index(ref, s.count, refuse);
  read_row(w.get(), "values", row, s.y, dv);
  if (!has_link(w.get(), "errors"))
    refuse("the workspace has no \"errors\" block: the fit needs the error of every point");
  if (!read_row(w.get(), "errors", row, s.e, de) || de != dv) refuse("\"errors\" and \"values\" differ in shape");
  if (!read_doubles(w.get(), "axis1", axis1, d1)) refuse("the workspace has no energy axis \"axis1\"");
  if (!to_points(axis1, npts)) {
    refuse("the energy axis \"axis1\" holds " + std::to_string(axis1.size()) + " values for " +
           std::to_string(npts) + " points (it must hold the points or their " + std::to_string(npts + 1) +
           " bin edges)");
  }
  s.x = axis1;
  energies_to_mev(s, string_attribute(w.get(), "axis1", "units"), refuse);
  trim_and_check(s, refuse);

  // The logs: the temperature, and the wavelength for a spectrum axis of angles.
  double lambda = 0.0;
  if (has_link(e.get(), "logs")) {
    Hid logs(H5Gopen2(e.get(), "logs", H5P_DEFAULT), H5Gclose);
    const std::vector<std::string> names = links_of(logs.get());
    std::string unit;
    if (const std::string t = find_log(names, kTemperatureLogs); !t.empty() && log_mean(logs.get(), t, s.T, unit)) {
      const std::string k = unit_key(unit);
      if (k == "c" || k == "degc" || k == "celsius") {
        s.T += 273.15;
        s.notes += " Temperature converted from Celsius to kelvin.";
      } else if (!(k.empty() || k == "k" || k == "kelvin")) {
        refuse("the temperature log \"" + t + "\" has the unit \"" + unit + "\", which is not K or C");
      }
      s.has_T = true;
    }
    if (const std::string l = find_log(names, kWavelengthLogs); !l.empty() && log_mean(logs.get(), l, lambda, unit)) {
      if (unit_key(unit) == "nm") lambda *= 10.0;
    } else if (const std::string en = find_log(names, kEnergyLogs); !en.empty()) {
      double energy = 0.0;
      if (log_mean(logs.get(), en, energy, unit) && energy > 0.0)
        lambda = kNeutronLambdaSqrtE / std::sqrt(energy);  // lambda = h / sqrt(2 m_n E)
    }
  }
  if (!read_doubles(w.get(), "axis2", axis2, d2))
    refuse("the workspace has no spectrum axis \"axis2\", so q is unknown");
  if (!to_points(axis2, nspec)) {
    refuse("the spectrum axis \"axis2\" holds " + std::to_string(axis2.size()) + " values for " +
           std::to_string(nspec) + " spectra");
  }
  s.q = q_from_axis(axis2[static_cast<std::size_t>(ref.index - 1)], string_attribute(w.get(), "axis2", "units"), lambda,
                    s, refuse);
  return s;
}

// ---------------------------------------------------------------- ASCII layouts

// The lines of a text file.
std::vector<std::string> lines_of_file(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// The whitespace-separated numbers of a line; false at a token that is not one.
bool numbers_of(const std::string& line, std::vector<double>& v, std::string& bad) {
  v.clear();
  std::istringstream s(line);
  std::string tok;
  while (s >> tok) {
    double x = 0.0;
    const char* b = tok.data();
    if (*b == '+') ++b;
    const auto r = std::from_chars(b, tok.data() + tok.size(), x);
    if (r.ec != std::errc() || r.ptr != tok.data() + tok.size()) {
      bad = tok;
      return false;
    }
    v.push_back(x);
  }
  return true;
}

bool blank(const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; }
bool comment(const std::string& l) {
  const auto p = l.find_first_not_of(" \t");
  return p != std::string::npos && l[p] == '#';
}

// The unit a header comment names: the text in its parentheses, else a known unit
// word among its words, else empty.
std::string unit_in(const std::string& c, bool energy) {
  const auto open = c.find('('), close = c.find(')', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) return c.substr(open + 1, close - open - 1);
  std::istringstream s(c);
  std::string w;
  while (s >> w) {
    const std::string k = unit_key(w);
    if (k == "energy" || k == "energytransfer") continue;  // words of the label, not units
    const bool known = energy ? find_unit(kEnergyUnits, k) != nullptr
                              : find_unit(kQUnits, k) != nullptr || find_unit(kAngleUnits, k) != nullptr;
    if (known) return w;
  }
  return {};
}

// The grouped layout: the numbers in file order, each with the comment line last
// seen before it, and with the line it stands on.
Spectrum read_grouped(const SpectrumRef& ref) {
  const Refuse refuse(ref);
  const std::vector<std::string> lines = lines_of_file(ref.file);
  struct Item {
    double v;
    int line;
    int on_line;  // numbers on its line
    std::size_t comment;  // index + 1 of the last comment line before it (0: none)
  };
  std::vector<Item> items;
  std::size_t last_comment = 0;
  std::vector<double> v;
  std::string bad;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (blank(lines[k])) continue;
    if (comment(lines[k])) {
      last_comment = k + 1;
      continue;
    }
    if (!numbers_of(lines[k], v, bad))
      refuse("line " + std::to_string(k + 1) + ": \"" + bad + "\" is not a number");
    for (double x : v) items.push_back({x, static_cast<int>(k + 1), static_cast<int>(v.size()), last_comment});
  }
  if (items.size() < 2) refuse("the grouped layout begins with the numbers of points and groups");
  const double fe = items[0].v, fg = items[1].v;
  if (!(fe >= 1 && fe == std::floor(fe) && fe <= 1e7 && fg >= 1 && fg == std::floor(fg) && fg <= 1e6))
    refuse("the numbers of points and groups (" + num(fe) + ", " + num(fg) + ") are not counts");
  const std::size_t ne = static_cast<std::size_t>(fe), ng = static_cast<std::size_t>(fg);
  Spectrum s;
  s.format = "grouped ASCII";
  s.count = static_cast<int>(ng);
  check_index(ref, s.count, refuse);
  const std::size_t head = 2 + ne + ng;
  const std::size_t body = items.size() >= head ? items.size() - head : 0;
  if (items.size() < head || body == ne * ng) {
    refuse(items.size() < head
               ? "the file ends inside its energy axis or group values (" + std::to_string(ne) + " energies and " +
                     std::to_string(ng) + " group values announced)"
               : "the groups hold one number per point: the errors block is missing (each line of a group must "
                 "hold the intensity and its error)");
  }
  if (body != 2 * ne * ng) {
    refuse("the groups hold " + std::to_string(body) + " numbers where " + std::to_string(ng) + " groups of " +
           std::to_string(ne) + " points need " + std::to_string(2 * ne * ng) + " (intensity and error per point)");
  }
  auto comment_text = [&](const Item& it) { return it.comment == 0 ? std::string() : lines[it.comment - 1]; };
  for (std::size_t k = 0; k < ne; ++k) s.x.push_back(items[2 + k].v);
  const std::size_t g = static_cast<std::size_t>(ref.index - 1);
  const std::size_t first = head + 2 * ne * g;
  for (std::size_t k = 0; k < ne; ++k) {
    const Item& a = items[first + 2 * k];
    if (a.on_line != 2) {
      refuse("line " + std::to_string(a.line) + " holds " + std::to_string(a.on_line) +
             " numbers; a line of a group holds the intensity and its error");
    }
    s.y.push_back(a.v);
    s.e.push_back(items[first + 2 * k + 1].v);
  }
  energies_to_mev(s, unit_in(comment_text(items[2]), true), refuse);
  trim_and_check(s, refuse);
  s.q = q_from_axis(items[2 + ne + g].v, unit_in(comment_text(items[2 + ne]), false), 0.0, s, refuse);
  return s;
}

// A block header "# name = value [unit]": true with the value and unit.
bool block_header(const std::string& line, double& value, std::string& unit, std::string& key) {
  const auto hash = line.find('#');
  const auto eq = line.find('=', hash);
  if (eq == std::string::npos) return false;
  key = unit_key(line.substr(hash + 1, eq - hash - 1));
  std::istringstream s(line.substr(eq + 1));
  std::string tok;
  if (!(s >> tok)) return false;
  std::vector<double> v;
  std::string bad;
  if (key == "unit" || key == "units" || key == "energyunit") {
    unit = tok;
    return false;
  }
  if (!numbers_of(tok, v, bad) || v.size() != 1) return false;
  value = v[0];
  unit.clear();
  std::getline(s, unit);
  unit = unit.substr(std::min(unit.size(), unit.find_first_not_of(" \t")));
  return true;
}

Spectrum read_blocks(const SpectrumRef& ref) {
  const Refuse refuse(ref);
  const std::vector<std::string> lines = lines_of_file(ref.file);
  Spectrum s;
  s.format = "ASCII blocks";
  std::string energy_unit, qunit;
  double qvalue = 0.0;
  int block = 0;
  int header_line = 0;
  std::vector<double> v;
  std::string bad;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& l = lines[k];
    if (blank(l)) continue;
    if (comment(l)) {
      double value = 0.0;
      std::string unit, key;
      if (block_header(l, value, unit, key)) {
        ++block;
        if (block == ref.index) {
          qvalue = value;
          qunit = unit;
          header_line = static_cast<int>(k + 1);
        }
      } else if (key == "unit" || key == "units" || key == "energyunit") {
        energy_unit = unit;
      } else if (block == 0 && energy_unit.empty()) {
        energy_unit = unit_in(l, true);  // a column header "# energy (ueV) ..."
      }
      continue;
    }
    if (block == 0) refuse("line " + std::to_string(k + 1) + ": data before the first block header \"# q = value\"");
    if (!numbers_of(l, v, bad)) refuse("line " + std::to_string(k + 1) + ": \"" + bad + "\" is not a number");
    if (block != ref.index) continue;
    if (v.size() == 2)
      refuse("line " + std::to_string(k + 1) + " holds energy and intensity but no error: the errors column is missing");
    if (v.size() != 3) {
      refuse("line " + std::to_string(k + 1) + " holds " + std::to_string(v.size()) +
             " numbers; a line of a block holds energy, intensity and error");
    }
    s.x.push_back(v[0]);
    s.y.push_back(v[1]);
    s.e.push_back(v[2]);
  }
  s.count = block;
  check_index(ref, s.count, refuse);
  if (s.x.empty()) refuse("the block opened on line " + std::to_string(header_line) + " holds no points");
  energies_to_mev(s, energy_unit, refuse);
  trim_and_check(s, refuse);
  s.q = q_from_axis(qvalue, qunit, 0.0, s, refuse);
  return s;
}

enum class Layout { nexus, grouped, blocks, unknown };

// The layout, from the file's first bytes and lines: the HDF5 signature; two counts
// first (grouped); a '#' line "name = number" before the first numbers (blocks).
Layout layout_of(const std::string& file) {
  {
    std::ifstream in(file, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    if (in.gcount() == 8 && std::string_view(sig, 8) == std::string_view("\x89HDF\r\n\x1a\n", 8)) return Layout::nexus;
  }
  std::ifstream in(file);
  std::string l;
  std::vector<double> v;
  std::string bad;
  int counts = 0;
  while (std::getline(in, l)) {
    if (blank(l)) continue;
    if (comment(l)) {
      double value = 0.0;
      std::string unit, key;
      if (counts == 0 && block_header(l, value, unit, key)) return Layout::blocks;
      continue;
    }
    if (!numbers_of(l, v, bad) || v.size() != 1 || v[0] != std::floor(v[0])) return Layout::unknown;
    if (++counts == 2) return Layout::grouped;
  }
  return Layout::unknown;
}

}  // namespace

std::optional<SpectrumRef> spectrum_ref(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const auto hash = name.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 == name.size()) return std::nullopt;
  if (readable(std::string(name))) return std::nullopt;
  int n = 0;
  const auto r = std::from_chars(name.data() + hash + 1, name.data() + name.size(), n);
  if (r.ec != std::errc() || r.ptr != name.data() + name.size() || n < 0) return std::nullopt;
  return SpectrumRef{std::string(name.substr(0, hash)), n};
}

std::optional<SpectrumRange> spectrum_range(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const auto hash = name.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 == name.size()) return std::nullopt;
  if (readable(std::string(name))) return std::nullopt;
  const char* end = name.data() + name.size();
  int a = 0, b = 0;
  const auto ra = std::from_chars(name.data() + hash + 1, end, a);
  if (ra.ec != std::errc() || ra.ptr == end || *ra.ptr != '-' || a < 0) return std::nullopt;
  const auto rb = std::from_chars(ra.ptr + 1, end, b);
  if (rb.ec != std::errc() || rb.ptr != end || b < 0) return std::nullopt;
  return SpectrumRange{std::string(name.substr(0, hash)), a, b};
}

std::string spectrum_name(const std::string& file, int k) { return file + "#" + std::to_string(k); }

int spectra_in_file(const std::string& file) {
  if (!readable(file) || layout_of(file) == Layout::unknown) return 0;
  return read_spectrum(SpectrumRef{file, 1}).count;
}

bool spectrum_source_exists(std::string_view name) {
  if (const auto range = spectrum_range(name)) return readable(range->file);
  if (const auto ref = spectrum_ref(name)) return readable(ref->file);
  return readable(std::string(name));
}

Spectrum read_spectrum(const SpectrumRef& ref) {
  const Refuse refuse(ref);
  if (!readable(ref.file)) refuse("the file does not exist");
  switch (layout_of(ref.file)) {
    case Layout::nexus: return read_nexus(ref);
    case Layout::grouped: return read_grouped(ref);
    case Layout::blocks: return read_blocks(ref);
    case Layout::unknown: break;
  }
  refuse("the file is in none of the multi-spectrum layouts this program reads (processed NeXus; grouped ASCII "
         "beginning with the numbers of points and groups; ASCII blocks each opened by a line \"# q = value\")");
}

std::string spectrum_text(const Spectrum& s, bool with_sigma) {
  std::string t = "zvalues 2 " + num(s.has_T ? s.T : 0.0) + " " + num(s.q) + "\n";
  for (std::size_t k = 0; k < s.x.size(); ++k) {
    t += num(s.x[k]) + " " + num(s.y[k]);
    if (with_sigma) t += " " + num(s.e[k]);
    t += '\n';
  }
  return t;
}

std::string spectrum_file_text(std::string_view name, bool with_sigma, std::ostream& out) {
  const SpectrumRef ref = *spectrum_ref(name);
  const Spectrum s = read_spectrum(ref);
  std::string line = "Spectrum " + std::to_string(ref.index) + " of " + std::to_string(s.count) + " of " + s.format +
                     " file " + ref.file + ": q = " + num(s.q) + " 1/angstrom, " +
                     (s.has_T ? "T = " + num(s.T) + " K" : "no temperature logged (T = 0)") + ", " +
                     std::to_string(s.x.size()) + " points." + s.notes;
  if (s.skipped > 0) {
    line += " " + std::to_string(s.skipped) + (s.skipped == 1 ? " point" : " points") +
            " at the ends of the spectrum left out (intensity or error not finite).";
  }
  rec::write_free(out, {line});
  return spectrum_text(s, with_sigma);
}

}  // namespace zarpel
