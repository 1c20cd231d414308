! Builds a multilayer perceptron of the iris species: the number of
! hidden neurons is searched by cross-validation and the network is
! validated by 10-fold cross-validation. Saves the project, writes the
! report and the neuron weights, and scores the data.
PROJECT iris-mlp-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-mlp.kvx
REPORT iris-mlp-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-mlp-scored.csv
