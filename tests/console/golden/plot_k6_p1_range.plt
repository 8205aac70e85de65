set title '      offset          '
  set ylabel "g(par)"
 set xlabel 'offset'
 set xrange [ 0.852653485 : 1.116592215 ]
 set object 1 rect from  0.9350000000000005 , graph 0 to  1.0150000000000006 , graph 1 fc rgb "#dde6f3" fs solid noborder behind
 set arrow 1 from  0.9730065359477126 , graph 0 to  0.9730065359477126 , graph 1 nohead dt 2 lw 1.5 lc rgb "#c0392b"
 set arrow 2 from  0.9749999999999996 , graph 0 to  0.9749999999999996 , graph 1 nohead lw 1.5 lc rgb "#1f4e9a"
 set key top right title "dashed: mean, solid: most probable\nshaded: 68 % interval"
 plot 'Gp1.dat' using 1:2 with linespoints title "probability per bin"
 pause -1
