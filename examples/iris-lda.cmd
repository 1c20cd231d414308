! Builds a linear discriminant analysis of the iris species, saves it,
! writes the report and scores the data with it.
PROJECT iris-lda-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-lda.kvx
REPORT iris-lda-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-lda-scored.csv
