! Builds a multilayer perceptron with two hidden layers (6 and 3 neurons)
! of disease progression on the ten baseline measurements, validated on a
! 20% hold-out sample. Saves the project, writes the report and scores the
! data.
PROJECT diabetes-mlp-template
INPUT diabetes.csv
BUILDMODEL
OUTPUT diabetes-mlp.kvx
REPORT diabetes-mlp-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-mlp-scored.csv
