 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "f1.pdf"
 set multiplot
 set label 1 'line fit: line.dat, model 100' at screen 0.55,0.965 center
 set key horizontal at screen 0.55,0.915 center center samplen 2
 set lmargin at screen 0.14
 set rmargin at screen 0.96
 set tmargin at screen 0.87
 set bmargin at screen 0.38
 set tics front
 set bars small
 set xrange [*:*] writeback
 set format x ""
 set ylabel "y"
 set logscale x 10
 plot 'inicif1.dat' using 1:3 with lines dt 2 lw 1 lc rgb "gray50" title "Initial", \
   'fitcurve1.dat' using 1:2:3:4 with yerrorbars pt -1 lc rgb "#a8bcdc" notitle, \
   'fitcurve1.dat' using 1:2 with points pt 7 ps 0.45 lc rgb "#1f4e9a" title "Experimental", \
   'fitcurve1.dat' using 1:5 with lines lw 2 lc rgb "#c0392b" title "Calculated"
 unset label 1
 unset key
 set tmargin at screen 0.38
 set bmargin at screen 0.12
 set xrange restore
 set format x "% h"
 set xlabel "x"
 set ylabel "(data - model)/{/Symbol s}"
 stats 'fitcurve1.dat' using 6 nooutput name "RES"
 r = ceil(abs(RES_min) > abs(RES_max) ? abs(RES_min) : abs(RES_max))
 set yrange [-(r + 0.5):(r + 0.5)]
 plot 0 with lines lc rgb "black" notitle, \
   'fitcurve1.dat' using 1:6 with points pt 7 ps 0.5 lc rgb "#1f4e9a" notitle
 unset multiplot
 pause -1
