# The same analyses in R's rpart, for the side-by-side figures of
# bench_tree_analysis: a classification tree with the engine's default
# limits (10 rows to split, 5 per node, 10 levels = rpart depth 9, no cp
# limit), grown alone (xval = 0) and with 10-fold cross-validation.
#   /usr/bin/time -f "%e s, %M KB peak" Rscript benchmarks/compare_rpart.R FILE.csv 0
#   /usr/bin/time -f "%e s, %M KB peak" Rscript benchmarks/compare_rpart.R FILE.csv 10
library(rpart)
args <- commandArgs(trailingOnly = TRUE)
d <- read.csv(args[1], check.names = FALSE, stringsAsFactors = TRUE)
names(d) <- sub("\\{.*", "", names(d))  # drop the header attributes ({TARGET}, {P})
xval <- as.integer(args[2])
t <- system.time(fit <- rpart(y ~ ., data = d, method = "class",
                              control = rpart.control(minsplit = 10, minbucket = 5,
                                                      maxdepth = 9, cp = 0, xval = xval)))
cat(sprintf("%s xval=%d: fit %.2f s, %d leaves\n", basename(args[1]), xval, t[["elapsed"]],
            sum(fit$frame$var == "<leaf>")))
