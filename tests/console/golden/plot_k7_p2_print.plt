 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "pparchi2.pdf"
set title '      slope           '
  set ylabel "chi"
 set xlabel 'slope'
 set key top center
 plot 'Gp2.dat' using 1:4 with lines lw 2 lc rgb "#c0392b" title "profile: the others at their best values", \
   'Gp2.dat' using 1:3 with points pt 7 ps 0.5 lc rgb "#1f4e9a" title "mean of the samples in the bin"
 pause -1
