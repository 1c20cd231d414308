# ranger beside the system on the categorical forest benchmark's files
# (benchmarks/forest_categorical_bench.py runs it):
#   Rscript forest_categorical_ranger.R build TRAIN TEST THREADS SAVE
#     reads both files, grows 100 trees (mtry 4, min.node.size 1), predicts
#     the test rows, saves the forest uncompressed with saveRDS;
#   Rscript forest_categorical_ranger.R score SAVE DATA THREADS
#     reads the saved forest and the data file and predicts its rows.
# Prints one RESULT line with its seconds and the test accuracy.
suppressMessages(library(ranger))
args <- commandArgs(trailingOnly = TRUE)
readData <- function(path) {
  d <- read.csv(path, check.names = FALSE, stringsAsFactors = TRUE)
  names(d) <- sub(" \\{.*", "", names(d))
  d$y <- factor(d$y)
  d
}
start <- Sys.time()
if (args[1] == "build") {
  train <- readData(args[2])
  test <- readData(args[3])
  forest <- ranger(y ~ ., data = train, num.trees = 100, mtry = 4, min.node.size = 1,
                   num.threads = as.integer(args[4]), seed = 1)
  predicted <- predict(forest, test, num.threads = as.integer(args[4]))$predictions
  saveRDS(forest, args[5], compress = FALSE)
  cat(sprintf("RESULT tool=ranger build=%.2f oob_error=%.4f test_acc=%.4f\n",
              as.numeric(Sys.time() - start, units = "secs"), forest$prediction.error,
              mean(predicted == test$y)))
} else {
  forest <- readRDS(args[2])
  data <- readData(args[3])
  predicted <- predict(forest, data, num.threads = as.integer(args[4]))$predictions
  cat(sprintf("RESULT tool=ranger score=%.2f acc=%.4f\n",
              as.numeric(Sys.time() - start, units = "secs"), mean(predicted == data$y)))
}
