set title '      slope           '
  set ylabel "chi"
 set xlabel 'slope'
 set xrange [ 1.9807624499999998 : 2.0212545499999997 ]
 set key top center
 plot 'Gp2.dat' using 1:4 with lines lw 2 lc rgb "#c0392b" title "profile: the others at their best values", \
   'Gp2.dat' using 1:3 with points pt 7 ps 0.5 lc rgb "#1f4e9a" title "mean of the samples in the bin"
 pause -1
