! Builds a cascade-correlation network of the fuel consumption (mpg) of R's
! mtcars cars, validated by leave-one-out. Saves the project, writes the
! report and scores the data.
PROJECT mtcars-cascade-template
INPUT mtcars.csv
BUILDMODEL
OUTPUT mtcars-cascade.kvx
REPORT mtcars-cascade-report.txt
SCOREINPUT mtcars.csv
SCOREOUTPUT mtcars-cascade-scored.csv
