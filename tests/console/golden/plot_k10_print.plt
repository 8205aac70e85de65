 set term pdfcairo enhanced color font 'Helvetica,10' size 5in,3.5in
 set output "ct1.pdf"
set title 'Contour of parameters:  offseslope       '
 set contour
 set cntrparam levels auto 20
 unset surface
 set view 0,0,1
  set xlabel  'offset'
  set ylabel 'slope'
 splot 'ct12.dat' with lines
 pause -1
