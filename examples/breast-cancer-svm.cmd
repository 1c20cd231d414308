! Builds a support vector machine (C-SVC, RBF kernel, probability
! estimates, 10-fold cross-validation) that predicts the diagnosis from the
! thirty cell measurements, saves it, writes the report and its XML twin,
! and scores the data with it.
PROJECT breast-cancer-template
INPUT breast_cancer.csv
XML breast-cancer-svm-report.xml
BUILDMODEL
OUTPUT breast-cancer-svm.kvx
REPORT breast-cancer-svm-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-scored.csv
