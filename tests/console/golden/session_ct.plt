 set title 'Chi-square map: offset and slope'
 stats 'ct12.dat' using 1:3 nooutput name "CX"
 stats 'ct12.dat' using 2:3 nooutput name "CY"
 chimin = CX_min_y
 set print $MIN
 print sprintf("%.17g %.17g 0", CX_pos_min_y, CY_pos_min_y)
 unset print
 set contour base
 set cntrparam levels discrete 2.30, 6.18, 11.83
 set cntrlabel format "%.2f" font ",8" start 10 interval 80
 set key outside right top title "{/Symbol Dc}^2 above the minimum\n(68.3, 95.4, 99.7 %)"
 set tics out
 set xlabel 'offset'
 set ylabel 'slope'
 set view map
 splot 'ct12.dat' using 1:2:(($3 - chimin) * 1) with lines nosurface lw 2 title "", \
   'ct12.dat' using 1:2:(($3 - chimin) * 1) with labels nosurface boxed notitle, \
   $MIN using 1:2:3 with points pt 1 ps 2 lw 2 lc rgb "black" nocontours title "minimum"
 pause -1
