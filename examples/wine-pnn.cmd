! Builds a probabilistic neural network of the wine cultivar with one
! sigma per input and cultivar, validated by leave-one-out. Saves the
! project, writes the report with the sigmas, and scores the data.
PROJECT wine-pnn-template
INPUT wine.csv
BUILDMODEL
OUTPUT wine-pnn.kvx
REPORT wine-pnn-report.txt
SCOREINPUT wine.csv
SCOREOUTPUT wine-pnn-scored.csv
