! The reference run of iris-petal-area.cmd without a program: the same tree
! from iris-petal-area.csv, to which pandas added PETAL_AREA and from which
! it dropped the narrow-sepal rows (make_iris_petal_area.py).
PROJECT iris-petal-area-pandas-template
INPUT iris-petal-area.csv
BUILDMODEL
OUTPUT iris-petal-area-pandas.kvx
REPORT iris-petal-area-pandas-report.txt
SCOREINPUT iris-petal-area.csv
SCOREOUTPUT iris-petal-area-pandas-scored.csv
