! Builds a linear regression of disease progression on the ten baseline
! measurements, saves it, writes the report and its XML twin, and scores
! the data with it.
PROJECT diabetes-template
INPUT diabetes.csv
XML diabetes-linear-report.xml
BUILDMODEL
OUTPUT diabetes-linear.kvx
REPORT diabetes-linear-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-scored.csv
