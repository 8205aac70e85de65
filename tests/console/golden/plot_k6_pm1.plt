set title '      reduced chisqua '
  set ylabel "g(par)"
 set xlabel "reduced chi square"
 plot 'Glk.dat' using 4:2 with linespoints title "probability per bin"
 pause -1
