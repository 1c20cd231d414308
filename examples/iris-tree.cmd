! Builds a single decision tree that predicts the iris species from the
! sepal and petal measurements, saves it and scores the data with it.
PROJECT iris-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-tree.kvx
REPORT iris-tree-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-scored.csv
