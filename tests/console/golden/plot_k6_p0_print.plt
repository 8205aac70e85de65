 set term post eps color
 set output "gpar.eps"
set title '      likelihood      '
  set ylabel "g(par)"
  set xlabel "par"
 plot 'Glk.dat' using 1:2 with linespoints
 pause -1
