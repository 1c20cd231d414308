! Builds a cascade-correlation network of the iris species: the number of
! hidden neurons is searched by 4-fold cross-validation and the network is
! validated by 10-fold cross-validation. Saves the project, writes the
! report and scores the data.
PROJECT iris-cascade-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-cascade.kvx
REPORT iris-cascade-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-cascade-scored.csv
