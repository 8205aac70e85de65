# Corner plot of 2 parameters from the chain file, 3200 records after the burn-in
set view map
unset surface
set contour base
set cntrparam levels discrete 0.0394877268, 0.183564568
set table 'corner_1_2.cnt'
splot 'corner_1_2.dat' using 1:2:3 with lines
unset table
unset contour
set surface
unset key
unset colorbox
set palette defined (0 '#ffffff', 1 '#9db9e0', 2 '#1f4e99')
set tics font ',8' scale 0.5
set multiplot title 'Corner plot: 3200 samples after the burn-in; contours hold 68 % and 95 % of the probability' font ',10'
set lmargin at screen 0.09; set rmargin at screen 0.535; set tmargin at screen 0.94; set bmargin at screen 0.51
set xrange [0.8646507:1.138359]
set format x ''
set xtics 0.1 norotate
unset xlabel
set yrange [0:1.1]
set format y ''
unset ylabel
unset ytics
set arrow 1 from 0.9500012, graph 0 to 0.9500012, graph 1 nohead dt 2 lc rgb '#555555'
set arrow 2 from 1.034607, graph 0 to 1.034607, graph 1 nohead dt 2 lc rgb '#555555'
plot 'corner_1.dat' using 1:2 with fillsteps fs solid 0.35 lc rgb '#1f4e99', '' using 1:2 with steps lc rgb '#1f4e99'
unset arrow 1
unset arrow 2
set ytics font ',8'
set lmargin at screen 0.09; set rmargin at screen 0.535; set tmargin at screen 0.51; set bmargin at screen 0.08
set xrange [0.8646507:1.138359]
set format x '%.4g'
set xtics 0.1 rotate by 45 right
set xlabel 'offset' font ',9'
set yrange [1.979172:2.019036]
set ytics 0.02
set format y '%.4g'
set ylabel 'slope' font ',9'
plot 'corner_1_2.dat' using 1:2:3 with image, 'corner_1_2.cnt' using 1:2 with lines lw 1.5 lc rgb '#000000'
set lmargin at screen 0.535; set rmargin at screen 0.98; set tmargin at screen 0.51; set bmargin at screen 0.08
set xrange [1.979172:2.019036]
set format x '%.4g'
set xtics 0.02 rotate by 45 right
set xlabel 'slope' font ',9'
set yrange [0:1.1]
set format y ''
unset ylabel
unset ytics
set arrow 1 from 1.993823, graph 0 to 1.993823, graph 1 nohead dt 2 lc rgb '#555555'
set arrow 2 from 2.00889, graph 0 to 2.00889, graph 1 nohead dt 2 lc rgb '#555555'
plot 'corner_2.dat' using 1:2 with fillsteps fs solid 0.35 lc rgb '#1f4e99', '' using 1:2 with steps lc rgb '#1f4e99'
unset arrow 1
unset arrow 2
set ytics font ',8'
unset multiplot
 pause -1
