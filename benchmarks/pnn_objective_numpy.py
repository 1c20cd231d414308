# The GRNN leave-one-out objective in vectorised numpy, timed on the scaled
# inputs bench_pnn_objective writes (rows of inputs followed by the target,
# doubles): for blocks of rows, the kernel matrix against every neuron with
# the row itself left out, the weighted mean target, the mean squared error.
#
#   /usr/bin/python3 pnn_objective_numpy.py FILE INPUTS SIGMA
import sys
import time

import numpy as np

data = np.fromfile(sys.argv[1], dtype=np.float64)
inputs = int(sys.argv[2])
sigma = float(sys.argv[3])
data = data.reshape(-1, inputs + 1)
X = data[:, :inputs] / sigma
y = data[:, inputs]
n = len(y)
start = time.perf_counter()
sq = (X * X).sum(axis=1)
error = 0.0
block = 1000
for first in range(0, n, block):
    rows = slice(first, min(first + block, n))
    d = sq[rows, None] + sq[None, :] - 2 * X[rows] @ X.T
    K = np.maximum(np.exp(-np.maximum(d, 0)), 1e-180)
    K[np.arange(K.shape[0]), np.arange(first, first + K.shape[0])] = 0
    p = (K @ y) / K.sum(axis=1)
    error += ((p - y[rows]) ** 2).sum()
seconds = time.perf_counter() - start
print("  numpy (its own threads): %8.3f s  error %.10g" % (seconds, error / n))
