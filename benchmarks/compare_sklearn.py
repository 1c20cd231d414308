"""The same analyses in scikit-learn, for the side-by-side figures of
bench_tree_analysis: a decision tree with the engine's default limits (10
rows to split, 5 per leaf, depth 9), grown alone (folds 0) or, with folds,
also once per fold for cross-validation on as many jobs as given.
  /usr/bin/time -f "%e s, %M KB peak" /usr/bin/python3 benchmarks/compare_sklearn.py FILE.csv 0
  /usr/bin/time -f "%e s, %M KB peak" /usr/bin/python3 benchmarks/compare_sklearn.py FILE.csv 10 8
Categorical predictors (text values) are one-hot encoded.
"""
import csv
import re
import sys
import time

import numpy as np
from sklearn.model_selection import cross_val_score
from sklearn.tree import DecisionTreeClassifier

path, folds = sys.argv[1], int(sys.argv[2])
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
with open(path, newline="") as handle:
    reader = csv.reader(handle)
    names = [re.sub(r"\{.*", "", name) for name in next(reader)]  # drop {TARGET}, {P}
    columns = list(zip(*reader))
y = np.array(columns[names.index("y")])
features = []
for name, values in zip(names, columns):
    if name == "y":
        continue
    try:
        features.append(np.array(values, dtype=float)[:, None])
    except ValueError:
        levels, codes = np.unique(values, return_inverse=True)
        features.append(np.eye(len(levels))[codes])
x = np.hstack(features)
tree = DecisionTreeClassifier(min_samples_split=10, min_samples_leaf=5, max_depth=9,
                              random_state=0)
start = time.perf_counter()
if folds:
    cross_val_score(tree, x, y, cv=folds, n_jobs=jobs)
tree.fit(x, y)
print(f"{path} folds={folds}: fit {time.perf_counter() - start:.2f} s, {tree.get_n_leaves()} leaves")
