  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
 plot 'peaks.dat' using 1:2 \
  title "experimental", \
 'peaks.dat' using 1:3  with lines  \
  title "fit", \
 'peaks.dat' using 1:4  with lines  \
  title "P1", \
 'peaks.dat' using 1:5  with lines  \
  title "P2", \
 'peaks.dat' using 1:6  with lines  \
  title "P3", \
 'peaks.dat' using 1:7  with lines  \
  title "P4", \
 'peaks.dat' using 1:8  with lines  \
  title "P5", \
 'peaks.dat' using 1:9  with lines  \
  title "P6", \
 'peaks.dat' using 1:10  with lines  \
  title "P7", \
 'peaks.dat' using 1:11  with lines  \
  title "P8", \
 'peaks.dat' using 1:12  with lines  \
  title "P9", \
 'peaks.dat' using 1:13  with lines  \
  title "P10"
 pause -1
