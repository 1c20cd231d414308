#!/usr/bin/python3
"""scikit-learn's side of bench_mlp_training: MLPClassifier with the L-BFGS
solver, 10 hidden logistic neurons, on the file the benchmark wrote, with
one BLAS thread. Prints seconds per pass (one loss-and-gradient evaluation
over every row).

    OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 \
        benchmarks/compare_sklearn_mlp.py /tmp/kavex-bench-mlp/mlp_100000.csv 50
"""
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
from sklearn.neural_network import MLPClassifier

path = sys.argv[1]
iterations = int(sys.argv[2]) if len(sys.argv) > 2 else 50
data = np.genfromtxt(path, delimiter=",", skip_header=1, dtype=str)
x = data[:, :-1].astype(float)
y = (data[:, -1] == "yes").astype(int)
model = MLPClassifier(hidden_layer_sizes=(10,), activation="logistic", solver="lbfgs",
                      max_iter=iterations, max_fun=10 * iterations, tol=0, random_state=1)
calls = [0]
original = model._loss_grad_lbfgs


def counted(*args, **kwargs):
    calls[0] += 1
    return original(*args, **kwargs)


model._loss_grad_lbfgs = counted
start = time.perf_counter()
model.fit(x, y)
seconds = time.perf_counter() - start
print("rows %d, inputs %d, hidden 10: %d iterations, %d passes in %.3f s: %.4f s per pass"
      % (len(y), x.shape[1], model.n_iter_, calls[0], seconds, seconds / max(calls[0], 1)))
