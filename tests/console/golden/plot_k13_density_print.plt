 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "pcgs1_2.pdf"
 set title 'Joint density of offset and slope after the burn-in'
 set xlabel 'offset'
 set ylabel 'slope'
 set tics out
 set view map
 unset surface
 set contour base
 set cntrparam levels discrete  0.1658206429780034
 set table 'corner_1_2_68.cnt'
 splot 'corner_1_2.dat' using 1:2:3 with lines
 unset table
 set cntrparam levels discrete  0.03553299492385787
 set table 'corner_1_2_95.cnt'
 splot 'corner_1_2.dat' using 1:2:3 with lines
 unset table
 unset contour
 set surface
 set palette defined (0 "#ffffff", 1 "#9db9e0", 2 "#1f4e99")
 set key outside right top title "highest-density\nregions"
 set cblabel "density (largest 1)"
 unset colorbox
 set key at screen 0.97,0.95 right top
 set view 60,30
 set xyplane at 0
 set zlabel "density" rotate
 splot 'corner_1_2.dat' using 1:2:3 with pm3d notitle, \
   'corner_1_2_68.cnt' using 1:2:(0) with lines lw 2 lc rgb "black" title "68 %", \
   'corner_1_2_95.cnt' using 1:2:(0) with lines lw 2 dt 2 lc rgb "black" title "95 %"
 pause -1
