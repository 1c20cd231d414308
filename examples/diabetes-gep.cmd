! Evolves a formula of disease progression on the ten baseline
! measurements by gene expression programming, refines its constants by
! nonlinear regression and validates it by 5-fold cross-validation. Saves
! the project, writes the report and scores the data.
PROJECT diabetes-gep-template
INPUT diabetes.csv
BUILDMODEL
OUTPUT diabetes-gep.kvx
REPORT diabetes-gep-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-gep-scored.csv
