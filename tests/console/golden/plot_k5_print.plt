 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "chi.pdf"
  set title "Chi square evolution"
  set ylabel "chi square"
  set xlabel "steps"
 plot 'chi.dat' using 1:2 with linespoints  \
 title "Chi total"
 pause -1
