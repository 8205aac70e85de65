// The peak split behind the console command "pk": the model curve of one function
// computed again with chosen parameters switched off, one curve per peak entry of
// the par file, all written to peaks.dat for plotting.
#pragma once

#include "core/platform.h"
#include "models/models.h"

namespace zarpel {

// Writes peaks.dat (inside the folder when its name begins with a lowercase "t") for
// function i: a header by model number, then per point of the range x, the data, the
// full curve and one curve per peak entry, in "(100(e15.7,2x))". A peak entry with
// pairs (parameter, value) is the model with those parameters set, computed on a
// copy of par; an entry without pairs shows the resolution of the function. The
// peak curves keep their contents between calls (in st.cache.split). par is left unchanged except by
// model 117, whose full curve writes its derived intercept.
void peaks(RunModels& st, Platform& pf, int i);

}  // namespace zarpel
