// Output: the result curve files of the functions and the molecular geometry files.
#pragma once

#include <string_view>

#include "core/platform.h"
#include "models/models.h"

namespace zarpel {

// inicif<n>.dat for every fitted function, in the working directory.
void write_initial_curves(RunModels& st, Platform& pf);
// Mode 0: per-function result files; 1: curves appended to nomout(0); 10 and 20: the
// molecular distance and coordinate writers (with st.folder as the folder); other
// modes write nothing. The distance listing goes to <folder>/d.dat only when the
// folder name begins with "t", else to d.dat in the working directory.
void outwrite(RunModels& st, Platform& pf, int mode);
// The same with the folder name given.
void outwrite(RunModels& st, Platform& pf, int mode, std::string_view folder);

}  // namespace zarpel
