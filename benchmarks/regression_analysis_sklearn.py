# scikit-learn's side of bench_regression_analysis: read the file the
# benchmark wrote with pandas and fit LinearRegression (linear) or
# LogisticRegression without a penalty (logistic); prints the read time, the
# fit time, their sum and the peak resident memory.
#   /usr/bin/python3 benchmarks/regression_analysis_sklearn.py FILE linear|logistic
import resource
import sys
import time

import pandas as pd
from sklearn.linear_model import LinearRegression, LogisticRegression

path, kind = sys.argv[1], sys.argv[2]
start = time.perf_counter()
# The header's role marks (x1{P}, ..., y{T,CAT}) are no column names for
# pandas: the columns are taken by position.
data = pd.read_csv(path, skiprows=1, header=None)
x = data.iloc[:, :-1].to_numpy()
y = data.iloc[:, -1].to_numpy()
read = time.perf_counter() - start
start = time.perf_counter()
if kind == "linear":
    model = LinearRegression().fit(x, y)
else:
    model = LogisticRegression(penalty=None, max_iter=1000).fit(x, y)
fit = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"scikit-learn {kind} {x.shape[0]} x {x.shape[1]}: read {read:.2f} s, fit {fit:.2f} s, "
      f"read and fit {read + fit:.2f} s, peak {peak:.0f} MB; "
      f"intercept {float(model.intercept_[0] if kind != 'linear' else model.intercept_):.8f}, "
      f"b1 {float(model.coef_.ravel()[0]):.8f}")
