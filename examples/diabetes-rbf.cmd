! Builds an RBF network of the disease progression, validated on a random
! 20% hold-out sample, with the neurons' centres, widths and weights
! written to diabetes-rbf-neurons.csv. Saves the project, writes the
! report and scores the data.
PROJECT diabetes-rbf-template
INPUT diabetes.csv
BUILDMODEL
OUTPUT diabetes-rbf.kvx
REPORT diabetes-rbf-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-rbf-scored.csv
