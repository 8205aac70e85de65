 set term post eps color
 set output "chi.eps"
  set title "Chi square evolution"
  set ylabel "chi square"
  set xlabel "steps"
 plot 'chi.dat' using 1:2 with linespoints  \
 title "Chi total"
 pause -1
