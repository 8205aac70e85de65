 set term post eps color
 set output "f.eps"
  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
 plot "getpar.dat" using 1:2  \
  title "parameter"
 pause -1
