#include "core/outfiles.h"

#include "core/constants.h"
#include "core/textrec.h"

namespace zarpel {

std::string chain_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a12)");
  if (folder == kNoFolder) return "MMchain.dat";
  return rec::to_text(kName, {folder, "/MMchain.dat"});
}

std::string chain_file_header(const Table1<Text<15>, 1, kMaxPar>& names, int npar) {
  static const rec::Format kHeader("(a10,101a10)");
  rec::ItemList items;
  items.add("#step chi ");
  for (int i = 1; i <= npar && i <= kMaxPar; ++i) items.add(names(i));
  return rec::to_text(kHeader, items.items());
}

std::string gp_file_name(const Folder& folder, int i) {
  static const rec::Format kInFolder1("(a4,'/Gp',i1,'.dat')");
  static const rec::Format kInFolder2("(a4,'/Gp',i2,'.dat')");
  static const rec::Format kHere1("('Gp',i1,'.dat')");
  static const rec::Format kHere2("('Gp',i2,'.dat')");
  if (folder[0] == 't') return rec::to_text(i <= 9 ? kInFolder1 : kInFolder2, {folder, i});
  return rec::to_text(i <= 9 ? kHere1 : kHere2, {i});
}

std::string glk_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a8)");
  if (folder == kNoFolder) return "Glk.dat";
  return rec::to_text(kName, {folder, "/Glk.dat"});
}

std::string parstat_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a12)");
  if (folder == kNoFolder) return "parstat.dat";
  return rec::to_text(kName, {folder, "/parstat.dat"});
}

std::string chainstat_file_name(const Folder& folder) {
  static const rec::Format kName("(a4,a14)");
  if (folder == kNoFolder) return "chainstat.dat";
  return rec::to_text(kName, {folder, "/chainstat.dat"});
}

std::string peaks_file_name(const Folder& folder) {
  if (folder[0] == 't') return std::string(folder.full().substr(0, 4)) + "/peaks.dat";
  return "peaks.dat";
}

}  // namespace zarpel
