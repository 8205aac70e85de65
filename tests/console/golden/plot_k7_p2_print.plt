set title '      slope           '
  set ylabel "chi"
  set xlabel "par"
 plot 'Gp2.dat' using 1:3 with linespoints
 pause -1
