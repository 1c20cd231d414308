! Builds a probabilistic neural network of the diagnosis with the
! probability threshold that minimises the weighted misclassification,
! validated on a 20% hold-out sample. Saves the project, writes the report
! and scores the data.
PROJECT breast-cancer-pnn-template
INPUT breast_cancer.csv
BUILDMODEL
OUTPUT breast-cancer-pnn.kvx
REPORT breast-cancer-pnn-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-pnn-scored.csv
