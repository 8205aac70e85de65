 set term post eps color
 set output "ct.eps"
set title '      gparpar 1 2.dat '
 set contour
 set cntrparam levels auto 20
  set xlabel  'offset         '
  set ylabel 'slope          '
 splot 'gparpar 1 2.dat' with lines
 pause -1
