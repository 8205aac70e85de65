 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "pk1.pdf"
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
  title "HN", \
 'peaks.dat' using 1:5  with lines  \
  title "CC1"
 pause -1
