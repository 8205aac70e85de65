set title 'Contour of parameters:  offseslope       '
 set contour
 set cntrparam levels auto 20
  set xlabel  'offset         '
  set ylabel 'slope          '
 splot 'ct12.dat' with lines
 pause -1
