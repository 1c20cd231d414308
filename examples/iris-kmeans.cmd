! Builds a K-Means classifier of the iris species (the number of clusters
! per species searched by cross-validation), saves it, writes the report
! and scores the data with it, adding the nearest cluster of every row.
PROJECT iris-kmeans-template
INPUT iris.csv
BUILDMODEL
OUTPUT iris-kmeans.kvx
REPORT iris-kmeans-report.txt
SCOREINPUT iris.csv
SCOREOUTPUT iris-kmeans-scored.csv
