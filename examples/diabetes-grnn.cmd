! Builds a general regression neural network of the disease progression
! with one sigma per input, validated by 10-fold cross-validation. Saves
! the project, writes the report with the sigmas, and scores the data.
PROJECT diabetes-grnn-template
INPUT diabetes.csv
BUILDMODEL
OUTPUT diabetes-grnn.kvx
REPORT diabetes-grnn-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-grnn-scored.csv
