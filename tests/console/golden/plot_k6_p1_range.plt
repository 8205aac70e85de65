set title '      offset          '
  set ylabel "g(par)"
 set xlabel 'offset'
 set xrange [ 0.852653485 : 1.116592215 ]
 set object 1 rect from  0.9056571748533164 , graph 0 to  1.0636500477790836 , graph 1 fc rgb "#e8eef7" fs solid noborder behind
 set object 2 rect from  0.9415009495417278 , graph 0 to  1.0133703221974408 , graph 1 fc rgb "#c3d3ea" fs solid noborder behind
 set arrow 1 from  0.9769456992106968 , graph 0 to  0.9769456992106968 , graph 1 nohead lw 1.5 lc rgb "#1f4e9a"
 set arrow 2 from  0.9749999999999996 , graph 0 to  0.9749999999999996 , graph 1 nohead dt 2 lw 1.5 lc rgb "#c0392b"
 set key top right title "solid: median, dashed: most probable\nshaded: 68 % (16-84 %), lighter: 95 % (2.5-97.5 %)"
 plot 'Gp1.dat' using 1:2 with linespoints title "probability per bin"
 pause -1
