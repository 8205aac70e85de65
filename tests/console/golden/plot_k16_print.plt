 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "getpar.pdf"
  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
 plot "getpar.dat" using 1:2  \
  title "parameter"
 pause -1
