 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "pparchi2.pdf"
set title '      slope           '
  set ylabel "chi"
 set xlabel 'slope'
 plot 'Gp2.dat' using 1:3 with linespoints
 pause -1
