 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "glk.pdf"
set title '      likelihood      '
  set ylabel "g(par)"
 set xlabel "chi square"
 plot 'Glk.dat' using 1:2 with linespoints title "probability per bin"
 pause -1
