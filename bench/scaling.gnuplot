# Draws how a listing's wall time grows with the desktop, from x11_scaling's data:
#   gnuplot -e "data='scaling.dat'; out='scaling.svg'; note='...'" bench/scaling.gnuplot
# Log-log axes: a program whose cost per window is constant draws a straight line
# of slope 1; the dotted guides have slope 1 and 2.
set terminal svg size 760,520 dynamic font "sans,13" background rgb "white"
set output out
set datafile missing "-"
set logscale xy
set format x "%.0s%c"
set format y "%g"
set xlabel "windows on the desktop (wide: top-level windows with 10 children each)"
set ylabel "wall time of one listing, seconds (median)"
set title "Listing an X11 desktop on Xvfb" . (exists("note") ? "\n{/*0.8 " . note . "}" : "")
set grid xtics ytics mxtics mytics lc rgb "#dddddd"
set key top left box opaque
set xrange [800:150000]
# The guides start at quorvane's first point.
first = "awk '!/^#/ { print $1, $2; exit }' '" . data . "'"
x0 = real(word(system(first), 1)); y0 = real(word(system(first), 2))
plot data using 1:2 title "quorvane" with linespoints lw 2 pt 7 lc rgb "#1f77b4", \
     data using 1:3 title "xwininfo -root -tree" with linespoints lw 2 pt 5 lc rgb "#d62728", \
     data using 1:4 title "xdotool search --name ." with linespoints lw 2 pt 9 lc rgb "#2ca02c", \
     y0 * (x / x0) title "slope 1" with lines dt 3 lc rgb "#888888", \
     y0 * (x / x0) ** 2 title "slope 2" with lines dt 2 lc rgb "#bbbbbb"
