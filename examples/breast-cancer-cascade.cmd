! Builds a cascade-correlation network of the breast cancer diagnosis: the
! number of hidden neurons is chosen on a 20% hold-out sample, the network
! is validated on a random 20% of the rows, and the probability threshold
! that balances sensitivity and specificity decides the diagnosis. Saves
! the project, writes the report and scores the data.
PROJECT breast-cancer-cascade-template
INPUT breast_cancer.csv
BUILDMODEL
OUTPUT breast-cancer-cascade.kvx
REPORT breast-cancer-cascade-report.txt
SCOREINPUT breast_cancer.csv
SCOREOUTPUT breast-cancer-cascade-scored.csv
