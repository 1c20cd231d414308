! Builds a decision tree forest that predicts the iris species from the
! sepal and petal measurements, validated by its out-of-bag rows, saves it,
! writes the report and scores the data with it.
PROJECT iris-forest-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-forest.kvx
REPORT iris-forest-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-forest-scored.csv
