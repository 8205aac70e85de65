// The help screens and the recipe. Every line goes out in free format (one leading
// blank before the text); an empty entry of a screen table is an empty line.
#include <ostream>
#include <string_view>

#include "console/console.h"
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

// A fixed selection of the model numbers, not generated from the model table.
constexpr std::string_view kFunctionsScreen[] = {
    "",
    "********************************",
    "***** AVAILABLE FUNCTIONS ******",
    "********************************",
    "",
    "1: FREON11",
    "2: FREON12",
    "3: BZP",
    "4: CCl4",
    "from 50 to 60 dielectric functions",
    "50: HN+CC Williams ansatz (better NOT to use it",
    "51: HN+gauss Williams ansatz ",
    "52: HN+CC",
    "from 100 on simple functions",
    "100: Polynomial (9 degree)",
    "101: 3 Gaussian+quadratic bckg ",
    "102: 3 Gaussian+log(quadratic bckg) ",
    "103: 5 lorentzians+quadratic bckg",
    "110: 2 norm lorentz+quadratic bckg",
    "111: diffusion",
    "112: diff+ROT iso(tau=0), +jumps(tau.ne.0)",
    "113: diff+ROT anisot(tau=0)",
    "114: Kohlrausch KWW",
    "115: 3 lorentz",
    "116: 1 gauss + 2 lorentz",
    "117: kink",
    "118: difusion + confined motion",
    "119: difusion + 2 confined motions",
    "120: difusion + rotation + confined motion",
    "121: flow + rotation",
    "122: delta + 2 lorentz",
    "123: Gauss (x) 2 internal (Lor)",
    "124: testing",
    "125: Lor (x) 2 internal (Lor)",
    "132: 112 with the whole rotation series (all l)",
    "133: 113 with the whole rotation series (all l)",
    "140: 120 with the whole rotation series (all l)",
    "141: 121 with the whole series, unit-area flow line",
    "150: elastic + jump diffusion, Fick (D A^2/ps)",
    "151: elastic + jump diffusion, Chudley-Elliott (D, tau ps)",
    "152: elastic + jump diffusion, Singwi-Sjolander (D, tau)",
    "153: elastic + jump diffusion, Hall-Ross (D, tau)",
    "154: water, Teixeira (D, tau0, tau1, a A)",
    "155: diffusion inside a sphere, Volino-Dianoux (a A, D)",
    "156: jumps among N sites on a circle (r A, tau ps, N)",
    "211-221, 232-241: 111-121, 132-141 + elastic line, area p(npar+i)",
};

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
  if (second == 'f') write_screen(out, kFunctionsScreen);
  if (second == 'p') write_screen(out, kPlotFilesScreen);
}

void zarpel(std::ostream& out) { write_screen(out, kRecipe); }

}  // namespace zarpel
