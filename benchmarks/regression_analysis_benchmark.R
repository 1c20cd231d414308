# R's side of bench_regression_analysis: read the file the benchmark wrote
# (data.table's fread when installed, else read.csv) and fit lm (linear) or
# glm with the binomial family (logistic); prints the read time and the fit
# time.
#   Rscript benchmarks/regression_analysis_benchmark.R FILE linear|logistic
args <- commandArgs(trailingOnly = TRUE)
path <- args[1]; kind <- args[2]
# The header's role marks (x1{P}, ..., y{T,CAT}) are no column names for
# R: the columns are taken by position.
read <- system.time(d <- if (requireNamespace("data.table", quietly = TRUE))
  as.data.frame(data.table::fread(path, skip = 1, header = FALSE)) else
  read.csv(path, skip = 1, header = FALSE))[["elapsed"]]
names(d) <- c(paste0("x", seq_len(ncol(d) - 1)), "y")
if (kind == "linear") {
  fit <- system.time(m <- lm(y ~ ., data = d))[["elapsed"]]
} else {
  fit <- system.time(m <- glm(y ~ ., data = d, family = binomial()))[["elapsed"]]
}
b <- coef(m)
cat(sprintf("R %s %d x %d: read %.2f s, fit %.2f s; intercept %.8f, b1 %.8f\n",
            if (kind == "linear") "lm" else "glm", nrow(d), ncol(d) - 1, read, fit,
            b[1], b[2]))
