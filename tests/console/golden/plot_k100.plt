  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
 plot 'peaks.dat' using 1:2 \
  title "experimental", \
 'peaks.dat' using 1:3  with lines  \
  title "fit"
 pause -1
