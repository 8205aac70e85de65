 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "f1.pdf"
  set title "RESULTS ON F"
  set ylabel "F"
  set xlabel "x"
  set logscale x 10
 plot 'line.out' using 1:3 with lines  \
 title "Calculated" , \
 'inicif1.dat' using 1:3 with lines \
  title "Initial", \
 'line.out' using 1:2  \
  title "Experimental"  
 pause -1
