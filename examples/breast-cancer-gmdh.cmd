! Builds a GMDH polynomial network of the breast cancer diagnosis from
! quadratic neurons of two inputs, validated on a 20% hold-out sample, with
! the probability threshold that minimises the weighted misclassification.
! Saves the project, writes the report and scores the data.
PROJECT breast-cancer-gmdh-template
INPUT breast_cancer.csv
BUILDMODEL
OUTPUT breast-cancer-gmdh.kvx
REPORT breast-cancer-gmdh-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-gmdh-scored.csv
