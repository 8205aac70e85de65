// The help screens and the recipe. Every line goes out in free format (one leading
// blank before the text); an empty entry of a screen table is an empty line.
#include <ostream>
#include <string_view>

#include "console/console.h"
#include "models/models.h"
#include "core/textrec.h"

namespace zarpel {

namespace {

// The head of the command summary; its command lines come from the console's table
// of commands (write_command_help). A text that ends in a blank keeps it.
constexpr std::string_view kMainHead[] = {
    "",
    "***********************************",
    "***** HELP!, I need somebody ******",
    "***********************************",
    "",
};

// The head of the model list; the list itself comes from the model table
// (write_model_list), so every model a par file may name is on it.
constexpr std::string_view kFunctionsHead[] = {
    "",
    "********************************",
    "***** AVAILABLE FUNCTIONS ******",
    "********************************",
    "",
};

// What follows the model list: the capacities and the rule of the per-spectrum blocks.
void write_capacity_note(std::ostream& out) {
  out << "\n A fit holds up to " << kMaxFunc << " functions (spectra) and " << kMaxPar
      << " parameters. A multi-spectrum model\n"
         " keeps its parameter positions for up to nine spectra (five for 110 and 117, ten\n"
         " temperatures for 55 and 56); over S more, every per-spectrum block holds S:\n"
         " model 151 over 17 spectra has A_i = p(5+i), e_i = p(5+17+i), c_i = p(5+34+i).\n"
         " One function line \"file#1-17\" stands for spectra 1 to 17 of a file.\n";
}

// Line 6 refers to plotop: with 0 the plot commands reuse the .plt scripts the user
// may have edited.
constexpr std::string_view kPlotFilesScreen[] = {
    "",
    "******************************************************",
    "**************** plt files to plot   *****************",
    "******************************************************",
    "You can change the way of plotting modifying plt files",
    "You must set plotop equal to zero (1stline of par)!!!!",
    "******************************************************",
    "",
    "f.plt    : plot function n",
    "f2.plt   : plot function 2",
    "chi.plt  : plot chi as function of steps",
    "gpar.plt : plot parameter PDF",
    "ct.plt   : contour plots",
    "cts.plt  : contour plots with surface",
    "pk.plt   : peaks plotting",
    "",
    "***** special plots (dielectric and mol. structure)***",
    "p2cc.plt : plot two cole-cole",
    "phncc.plt: plot HN plus CC",
    "f2m.plt  : plot function 2 convoluted ",
};

// How to cook a zarpel: a title, an empty line and the recipe.
constexpr std::string_view kRecipe[] = {
    "RECETA DEL ZARPEL (para cuatro cientificos con hambre)",
    "",
    "Ingredientes: tres gaussianas frescas, un fondo cuadratico,",
    "una pizca de ruido blanco y cien mil ciclos de paciencia.",
    "1. Pele las gaussianas y quiteles las colas con cuidado.",
    "2. Dore el fondo a temperatura T=1, sin prisa y sin chi.",
    "3. Eche los parametros a la cadena de Markov y remueva al azar.",
    "4. Si la mezcla sube de chi, no se asuste: a veces se acepta.",
    "5. Baje el fuego poco a poco (annealing) hasta que cuaje.",
    "6. Deje reposar las distribuciones y sirva con barras de error.",
    "Acompane con vino tinto y un gnuplot bien abierto.",
    "Si se le quema, edite el par file y empiece otra vez.",
    "Buen provecho, y que el chi cuadrado le sea leve!",
};

template <std::size_t N>
void write_screen(std::ostream& out, const std::string_view (&lines)[N]) {
  for (std::string_view line : lines) {
    if (line.empty()) {
      rec::write_free(out, {});
    } else {
      rec::write_free(out, {line});
    }
  }
}

}  // namespace

void help(std::ostream& out, std::string_view word) {
  // A one-character word has a blank second character.
  const char second = word.size() > 1 ? word[1] : ' ';
  if (second != 'f') {
    write_screen(out, kMainHead);
    write_command_help(out);
  }
  if (second == 'f') {
    write_screen(out, kFunctionsHead);
    write_model_list(out);
    write_capacity_note(out);
  }
  if (second == 'p') write_screen(out, kPlotFilesScreen);
}

void zarpel(std::ostream& out) { write_screen(out, kRecipe); }

}  // namespace zarpel
