! Builds GMDH polynomial networks of the wine cultivar (one network per
! cultivar) from quadratic neurons of two inputs, validated on a 20%
! hold-out sample. Saves the project, writes the report and scores the data.
PROJECT wine-gmdh-template
INPUT wine.csv
BUILDMODEL
OUTPUT wine-gmdh.kvx
REPORT wine-gmdh-report.txt
SCOREINPUT wine.csv
SCOREOUTPUT wine-gmdh-scored.csv
