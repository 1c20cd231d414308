#!/bin/sh
# The SVM parameter search's measurement: both data sets, the analysis on 1
# and 8 threads and the peer (svm_search_libsvm.py: the same grid through
# svm-train -v 4), interleaved in each round, medians at the end.
#
#   benchmarks/svm_search_run.sh BENCH_SVM_SEARCH [FOLDER] [ROUNDS] [THREADS] [GRID]
#
# BENCH_SVM_SEARCH is the release build's bench_svm_search; FOLDER (default
# /tmp/kavex-svm-search) receives the data files, each run's report and
# predictions (for a byte-for-byte comparison of builds and thread counts)
# and the log; ROUNDS defaults to 3, THREADS to 1,8 and GRID (points a
# parameter in the grid) to the default search's 10. Needs Rscript
# (r-base-core) and svm-train (libsvm-tools).
set -e
bench=$1
folder=${2:-/tmp/kavex-svm-search}
rounds=${3:-3}
threads=${4:-1,8}
grid=${5:-10}
mkdir -p "$folder/quakes" "$folder/twoclass"

# R's datasets::quakes, its first 700 rows: magnitude from latitude,
# longitude, depth and the number of stations.
Rscript -e 'q <- head(datasets::quakes, 700);
  names(q) <- c("lat{P}", "long{P}", "depth{P}", "mag{T}", "stations{P}");
  write.csv(q, "'"$folder"'/quakes/quakes700.csv", row.names = FALSE, quote = FALSE)'
# 2,000 generated rows of two categories (set.seed(20261218)).
Rscript -e 'set.seed(20261218); n <- 2000; x1 <- rnorm(n); x2 <- rnorm(n); x3 <- runif(n);
  x4 <- rnorm(n); x5 <- rnorm(n); s <- x1 + 0.8 * x2^2 - 1.5 * x3 + 0.5 * x4 * x5 + rnorm(n);
  d <- data.frame(round(x1, 4), round(x2, 4), round(x3, 4), round(x4, 4), round(x5, 4),
                  ifelse(s > 0.4, "yes", "no"));
  names(d) <- c("x1{P}", "x2{P}", "x3{P}", "x4{P}", "x5{P}", "y{T,CAT}");
  write.csv(d, "'"$folder"'/twoclass/twoclass2000.csv", row.names = FALSE, quote = FALSE)'

"$bench" --data "$folder/quakes/quakes700.csv" --svr --folder "$folder/quakes" \
  --rounds "$rounds" --threads "$threads" --grid "$grid" | tee "$folder/quakes/log.txt"
"$bench" --data "$folder/twoclass/twoclass2000.csv" --folder "$folder/twoclass" \
  --rounds "$rounds" --threads "$threads" --grid "$grid" | tee "$folder/twoclass/log.txt"
