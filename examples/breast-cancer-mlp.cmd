! Builds a multilayer perceptron of the breast cancer diagnosis with 5
! hidden neurons, validated on a 20% hold-out sample, with the probability
! threshold that minimises the weighted misclassification. Saves the
! project, writes the report and scores the data.
PROJECT breast-cancer-mlp-template
INPUT breast_cancer.csv
BUILDMODEL
OUTPUT breast-cancer-mlp.kvx
REPORT breast-cancer-mlp-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-mlp-scored.csv
