// What each model means to a user: a one-line title, its formula and its parameters
// with their meanings and units, keyed by model number. The model list (`--models`,
// the console's `hf`) walks the dispatcher's tables (models/functions.cpp) and takes
// the text of each number from here, so a model added to a table is listed at once;
// its entry here gives it its words.
#pragma once

#include <span>

namespace zarpel::model_detail {

// One parameter (or one parameter per function) of a model.
struct ParamDoc {
  const char* at;       // "p4", or "p(5+i)" for one per function i
  const char* name;     // a short name, as a par file would call it
  const char* meaning;  // what it is
  const char* unit;     // its unit: [x], [y] stand for the units of the data's columns
};

struct ModelDoc {
  int number;
  const char* title;    // one line for the list
  const char* formula;  // the model value, in the parameters' names or positions
  const char* note;     // which functions it serves, what x is; "" for nothing
  std::span<const ParamDoc> params;
};

// The entry of model `number`, or nullptr when it has none.
const ModelDoc* model_doc(int number);

// The model numbers that have an entry, in increasing order.
std::span<const ModelDoc> model_docs();

}  // namespace zarpel::model_detail
