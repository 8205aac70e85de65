// The dielectric peak split. Until the dielectric models land it only says so; the
// console's "pk" command then shows whatever peaks.dat holds.
#include "models/peaks.h"

#include <ostream>

#include "setup/textrec.h"

namespace zarpel {

void peaks(RunState& st, Platform& pf, int i) {
  (void)st;
  (void)i;
  rec::write_free(pf.term.out(), {"The peak split is not available in this version."});
}

}  // namespace zarpel
