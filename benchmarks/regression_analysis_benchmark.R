# R's side of bench_regression_analysis: read the file the benchmark wrote
# and fit lm (linear) or glm with the binomial family (logistic); prints
# the read time and the fit time.
#   Rscript benchmarks/regression_analysis_benchmark.R FILE linear|logistic
args <- commandArgs(trailingOnly = TRUE)
path <- args[1]; kind <- args[2]
read <- system.time(d <- read.csv(path))[["elapsed"]]
names(d)[ncol(d)] <- "y"
if (kind == "linear") {
  fit <- system.time(m <- lm(y ~ ., data = d))[["elapsed"]]
} else {
  fit <- system.time(m <- glm(y ~ ., data = d, family = binomial()))[["elapsed"]]
}
b <- coef(m)
cat(sprintf("R %s %d x %d: read %.2f s, fit %.2f s; intercept %.8f, b1 %.8f\n",
            if (kind == "linear") "lm" else "glm", nrow(d), ncol(d) - 1, read, fit,
            b[1], b[2]))
