#!/usr/bin/env python3
"""Writes iris.csv and diabetes.csv in this folder from the copies of the
public iris and diabetes data that Debian's python3-sklearn package ships
(python3 make_examples.py; needs only that package's data files)."""
import gzip
import os

SOURCE = '/usr/lib/python3/dist-packages/sklearn/datasets/data/'
HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, lines):
    with open(os.path.join(HERE, name), 'w') as out:
        out.write('\n'.join(lines) + '\n')


species = ['setosa', 'versicolor', 'virginica']
iris = ['sepal_length,sepal_width,petal_length,petal_width,species']
for line in open(SOURCE + 'iris.csv').read().split('\n')[1:]:
    if line.strip():
        fields = line.split(',')
        iris.append(','.join(fields[:4] + [species[int(fields[4])]]))
write('iris.csv', iris)

rows = [l.split() for l in gzip.open(SOURCE + 'diabetes_data_raw.csv.gz', 'rt') if l.strip()]
targets = [l.strip() for l in gzip.open(SOURCE + 'diabetes_target.csv.gz', 'rt') if l.strip()]
assert len(rows) == len(targets) == 442
diabetes = ['age,sex,bmi,bp,s1,s2,s3,s4,s5,s6,progression']
for row, target in zip(rows, targets):
    diabetes.append(','.join(row + ['%g' % float(target)]))
write('diabetes.csv', diabetes)

# Two classification sets from the same package: the Wisconsin breast
# cancer data (569 rows, 30 measurements, diagnosis) and the wine data
# (178 rows, 13 measurements, cultivar).
from sklearn.datasets import load_breast_cancer, load_wine


def names(features):
    return [f.replace(' ', '_').replace('/', '_') for f in features]


for loader, name, target in ((load_breast_cancer, 'breast_cancer.csv', 'diagnosis'),
                             (load_wine, 'wine.csv', 'cultivar')):
    bunch = loader()
    lines = [','.join(names(bunch.feature_names) + [target])]
    for row, label in zip(bunch.data, bunch.target):
        lines.append(','.join('%.10g' % v for v in row) + ',' + bunch.target_names[label])
    write(name, lines)
