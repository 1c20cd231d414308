! Evolves a formula of the breast cancer diagnosis by gene expression
! programming, validated on a 20% hold-out sample, with the probability
! threshold that minimises the weighted misclassification. Saves the
! project, writes the report and scores the data.
PROJECT breast-cancer-gep-template
INPUT breast_cancer.csv
BUILDMODEL
OUTPUT breast-cancer-gep.kvx
REPORT breast-cancer-gep-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-gep-scored.csv
