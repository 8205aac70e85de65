set title '      offset          '
  set ylabel "g(par)"
  set xlabel "par"
 plot 'Gp1.dat' using 1:2 with linespoints
 pause -1
