  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
  set logscale x 10
  set logscale y 10
 plot 'peaks.dat' using 1:2 \
  title "experimental", \
 'peaks.dat' using 1:3  with lines  \
  title "fit", \
 'peaks.dat' using 1:4  with lines  \
  title "PL", \
 'peaks.dat' using 1:5  with lines  \
  title "CC1", \
 'peaks.dat' using 1:6  with lines \
  title "CC2"
 pause -1
