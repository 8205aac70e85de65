 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "pcgs1_2.pdf"
set title '      gparpar 1 2.dat '
 set contour
 set cntrparam levels auto 20
  set xlabel  'offset         '
  set ylabel 'slope          '
 splot 'gparpar 1 2.dat' with lines
 pause -1
