! Builds a cascade-correlation network of diabetes progression, validated
! by 10-fold cross-validation, without a size search: the network grows
! until its training error stalls. Saves the project, writes the report and
! scores the data.
PROJECT diabetes-cascade-template
INPUT diabetes.csv
BUILDMODEL
OUTPUT diabetes-cascade.kvx
REPORT diabetes-cascade-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-cascade-scored.csv
