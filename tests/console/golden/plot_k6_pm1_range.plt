set title '      reduced chisqua '
  set ylabel "g(par)"
 set xlabel "reduced chi square"
 set xrange [ -0.03677257482777778 : 0.7843126093833334 ]
 plot 'Glk.dat' using 4:2 with linespoints title "probability per bin"
 pause -1
