! Builds an RBF network of the iris species, its neurons chosen one at a
! time by forward selection, validated by 10-fold cross-validation. Saves
! the project, writes the report and scores the data.
PROJECT iris-rbf-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-rbf.kvx
REPORT iris-rbf-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-rbf-scored.csv
