! Builds a TreeBoost series of small trees that predicts disease progression
! from the ten baseline measurements, saves it, writes the report and its
! XML twin, and scores the data with it.
PROJECT diabetes-boost-template
INPUT diabetes.csv
XML diabetes-treeboost-report.xml
BUILDMODEL
OUTPUT diabetes-treeboost.kvx
REPORT diabetes-treeboost-report.txt
SCOREINPUT diabetes.csv
SCOREOUTPUT diabetes-boost-scored.csv
