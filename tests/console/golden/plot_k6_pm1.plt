set title '      reduced chisqua '
  set ylabel "g(par)"
  set xlabel "par"
 plot 'gchi.dat' using 1:2 with linespoints
 pause -1
