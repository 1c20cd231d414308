! Evolves one formula per iris species by gene expression programming,
! validated on a 20% hold-out sample. Saves the project, writes the report
! and scores the data.
PROJECT iris-gep-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-gep.kvx
REPORT iris-gep-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-gep-scored.csv
