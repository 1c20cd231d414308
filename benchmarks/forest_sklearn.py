"""scikit-learn's side of bench_forest: fits RandomForestClassifier on the
benchmark's data file (predictors x01..x20, target "no"/"yes") with the
same forest size and thread count and prints the fit time in seconds, the
out-of-bag error in percent (from a second, separate fit with
oob_score=True when OOB is given, so the timed fit is the plain one) and
the peak resident memory of the process in MB.

    /usr/bin/python3 benchmarks/forest_sklearn.py DATA TREES THREADS [OOB]

max_features="sqrt" is int(sqrt(20)) = 4 predictors per split, the same
count as the forest page's default (square root of the predictor count);
min_samples_split=2 and unlimited depth are scikit-learn's defaults.
"""
import resource
import sys
import time

import numpy as np
from sklearn.ensemble import RandomForestClassifier

path, trees, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
start = time.perf_counter()
x = np.loadtxt(path, delimiter=",", skiprows=1, usecols=range(20))
y = np.loadtxt(path, delimiter=",", skiprows=1, usecols=[20], dtype=str) == "yes"
read = time.perf_counter() - start
forest = RandomForestClassifier(n_estimators=trees, n_jobs=threads, max_features="sqrt",
                                random_state=1)
start = time.perf_counter()
forest.fit(x, y)
fit = time.perf_counter() - start
oob = float("nan")
if len(sys.argv) > 4:
    scored = RandomForestClassifier(n_estimators=trees, n_jobs=threads, max_features="sqrt",
                                    random_state=1, oob_score=True).fit(x, y)
    oob = 100 * (1 - scored.oob_score_)
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print("sklearn threads %d: %8.2f s fit (read %.2f s)  out-of-bag error %.2f%%  peak %.0f MB"
      % (threads, fit, read, oob, peak))
