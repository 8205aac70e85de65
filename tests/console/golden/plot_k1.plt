  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
 plot 'line.out' using 1:3 with lines  \
 title "Calculated" , \
 'inicif1.dat' using 1:3 with lines \
  title "Initial", \
 'line.out' using 1:2  \
  title "Experimental"  
 pause -1
