  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
  set logscale y 10
 plot "getpar.dat" using 1:2  \
  title "parameter"
 pause -1
