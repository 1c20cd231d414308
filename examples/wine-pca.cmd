! Principal components of the 13 wine measurements (the cultivar is the
! target and stays out of the analysis): the correlation matrix, the
! components with Varimax rotation and the PCA transformation, saved with
! the project, reported (text and XML) and applied to the data, each row
! getting its component scores PC1, PC2, ...
PROJECT wine-pca-template
INPUT wine.csv
BUILDMODEL
OUTPUT wine-pca.kvx
REPORT wine-pca-report.txt
XML wine-pca-report.xml
SCOREINPUT wine.csv
SCOREOUTPUT wine-pca-scored.csv
