! Builds a single decision tree that forecasts the monthly airline
! passengers of 1949 to 1960 from the twelve months before (lags and simple
! moving averages of 1 to 12 months, generated from the series), validates
! it on the last 12 months, forecasts the next 12, saves it and scores the
! series with 12 forecast rows.
PROJECT airpassengers-template
INPUT airpassengers.csv
BUILDMODEL
OUTPUT airpassengers-tree.kvx
REPORT airpassengers-tree-report.txt
SCOREINPUT airpassengers.csv
SCOREOUTPUT airpassengers-scored.csv
