! Builds a logistic regression of the diabetes type (No/Yes) on seven
! measurements of Pima women, with likelihood-ratio tests, saves it,
! writes the report and scores the data with it.
PROJECT pima-template
INPUT pima.csv
BUILDMODEL
OUTPUT pima-logistic.kvx
REPORT pima-logistic-report.txt
SCOREINPUT pima.csv
SCOREOUTPUT pima-scored.csv
