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

# Breast cancer: the thirty measurements (names with '_' for blanks) and the
# diagnosis as its name.
names = ['mean_radius', 'mean_texture', 'mean_perimeter', 'mean_area', 'mean_smoothness',
         'mean_compactness', 'mean_concavity', 'mean_concave_points', 'mean_symmetry',
         'mean_fractal_dimension', 'radius_error', 'texture_error', 'perimeter_error',
         'area_error', 'smoothness_error', 'compactness_error', 'concavity_error',
         'concave_points_error', 'symmetry_error', 'fractal_dimension_error', 'worst_radius',
         'worst_texture', 'worst_perimeter', 'worst_area', 'worst_smoothness',
         'worst_compactness', 'worst_concavity', 'worst_concave_points', 'worst_symmetry',
         'worst_fractal_dimension']
diagnosis = ['malignant', 'benign']
cancer = [','.join(names + ['diagnosis'])]
for line in open(SOURCE + 'breast_cancer.csv').read().split('\n')[1:]:
    if line.strip():
        fields = line.split(',')
        cancer.append(','.join(fields[:30] + [diagnosis[int(fields[30])]]))
assert len(cancer) == 570
write('breast_cancer.csv', cancer)
