! Builds a probabilistic neural network of the diagnosis from the ten
! mean measurements, removes the neurons whose removal lowers the
! leave-one-out error and retrains the sigmas of the reduced network, with
! the probability threshold that minimises the weighted misclassification,
! validated on a 20% hold-out sample. Saves the project, writes the report
! with the model size table and scores the data.
PROJECT breast-cancer-pnn-removal-template
INPUT breast_cancer.csv
BUILDMODEL
OUTPUT breast-cancer-pnn-removal.kvx
REPORT breast-cancer-pnn-removal-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-pnn-removal-scored.csv
