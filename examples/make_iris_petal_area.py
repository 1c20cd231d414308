#!/usr/bin/env python3
"""Writes iris-petal-area.csv: iris.csv with the column PETAL_AREA (petal
length x petal width) added and the rows whose sepal width is below 2.5
dropped, as the program iris-petal-area.xfm does while the data are read.
The reference of iris-petal-area.cmd (run: /usr/bin/python3 make_iris_petal_area.py)."""
import os

import pandas

HERE = os.path.dirname(os.path.abspath(__file__))
iris = pandas.read_csv(os.path.join(HERE, 'iris.csv'))
iris['PETAL_AREA'] = iris['petal_length'] * iris['petal_width']
iris = iris[~(iris['sepal_width'] < 2.5)]
# Python writes each number in its shortest exact form, so the file holds
# the very doubles the program computes.
iris.to_csv(os.path.join(HERE, 'iris-petal-area.csv'), index=False)
