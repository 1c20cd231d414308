"""xgboost's side of bench_treeboost: fits the same series with the
histogram method on the given threads (default 1) and prints its fitting
time in seconds.

    /usr/bin/python3 benchmarks/treeboost_xgboost.py DATA TREES [THREADS]
"""
import sys
import time

import numpy as np
import xgboost as xgb

data = np.loadtxt(sys.argv[1], delimiter=",", skiprows=1)
trees = int(sys.argv[2])
threads = int(sys.argv[3]) if len(sys.argv) > 3 else 1
matrix = xgb.DMatrix(data[:, 1:], label=data[:, 0])
params = {"objective": "binary:logistic", "tree_method": "hist", "nthread": threads,
          "max_depth": 4, "eta": 0.1, "subsample": 0.5, "min_child_weight": 5}
start = time.perf_counter()
xgb.train(params, matrix, num_boost_round=trees)
print("%.3f" % (time.perf_counter() - start))
