! Builds a single decision tree of the iris species with a program that
! makes the variable PETAL_AREA (petal length x petal width) and leaves out
! the flowers whose sepal width is below 2.5; saves the project, writes the
! report and scores the data with the program.
PROJECT iris-petal-area-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-petal-area.kvx
REPORT iris-petal-area-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-petal-area-scored.csv
