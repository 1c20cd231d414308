! Builds a GMDH polynomial network of disease progression on the ten
! baseline measurements from linear, quadratic and nonlinear (asymptotic,
! logistic, Gaussian, exponential and log) neurons, validated by 5-fold
! cross-validation. Saves the project, writes the report and scores the data.
PROJECT diabetes-gmdh-template
INPUT diabetes.csv
BUILDMODEL
OUTPUT diabetes-gmdh.kvx
REPORT diabetes-gmdh-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-gmdh-scored.csv
