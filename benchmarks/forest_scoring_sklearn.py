#!/usr/bin/python3
"""scikit-learn beside bench_forest_scoring, on the very same files.

  forest_scoring_sklearn.py build FOLDER [TREES] [TRAIN_ROWS]
      grows RandomForestClassifier(n_estimators=TREES, n_jobs=8, max_features
      "sqrt", min_samples_split=2) on FOLDER/forest_train_ROWS.csv and saves
      it with joblib.dump (no compression) as FOLDER/sklearn_forest_TREES.joblib;
      scores FOLDER/forest_test_ROWS.csv with it as below; prints the seconds
      of the fit and of the test scoring and the file's size.
  forest_scoring_sklearn.py score FOLDER [TREES] [SCORED_ROWS]
      loads the saved forest, reads FOLDER/forest_score_ROWS.csv, predicts the
      probabilities (n_jobs=8) and writes the input columns, the two
      probabilities and the predicted category to FOLDER/sklearn_scored_ROWS.csv;
      prints the seconds of each step and of the whole.
The files are written by bench_forest_scoring: 20 predictors x01..x20 and the
target, the header's names carrying attribute lists in braces.
"""
import os
import sys
import time

import joblib
import numpy as np
import pandas as pd
from sklearn.ensemble import RandomForestClassifier


def read(path):
    # The header's attribute lists hold commas, so the names are given here.
    names = ["x%02d" % (p + 1) for p in range(20)] + ["target"]
    return pd.read_csv(path, header=None, skiprows=1, names=names)


def write_scored(forest, frame, path):
    """Predicts the rows' probabilities and writes them with the predicted category."""
    probabilities = forest.predict_proba(frame.drop(columns="target").to_numpy())
    for k, name in enumerate(forest.classes_):
        frame["Prob_" + str(name)] = probabilities[:, k]
    frame["Predicted"] = forest.classes_[np.argmax(probabilities, axis=1)]
    frame.to_csv(path, index=False)


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    trees = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    model_path = os.path.join(folder, "sklearn_forest_%d.joblib" % trees)
    if mode == "build":
        rows = int(sys.argv[4]) if len(sys.argv) > 4 else 100000
        frame = read(os.path.join(folder, "forest_train_%d.csv" % rows))
        x = frame.drop(columns="target").to_numpy()
        y = frame["target"].to_numpy()
        start = time.time()
        forest = RandomForestClassifier(n_estimators=trees, n_jobs=8, max_features="sqrt",
                                        min_samples_split=2, random_state=1).fit(x, y)
        fit = time.time() - start
        start = time.time()
        test = read(os.path.join(folder, "forest_test_%d.csv" % rows))
        write_scored(forest, test, os.path.join(folder, "sklearn_test_scored.csv"))
        scored = time.time() - start
        joblib.dump(forest, model_path)
        nodes = sum(t.tree_.node_count for t in forest.estimators_)
        print("sklearn fit %.2f s, scoring %d test rows %.2f s, %d nodes, joblib %.1f MB" %
              (fit, len(test), scored, nodes, os.path.getsize(model_path) / 1048576.0))
        return
    rows = int(sys.argv[4]) if len(sys.argv) > 4 else 1000000
    start = time.time()
    forest = joblib.load(model_path)
    forest.n_jobs = 8
    loaded = time.time()
    frame = read(os.path.join(folder, "forest_score_%d.csv" % rows))
    x = frame.drop(columns="target").to_numpy()
    read_done = time.time()
    probabilities = forest.predict_proba(x)
    predicted = forest.classes_[np.argmax(probabilities, axis=1)]
    predicted_done = time.time()
    for k, name in enumerate(forest.classes_):
        frame["Prob_" + str(name)] = probabilities[:, k]
    frame["Predicted"] = predicted
    frame.to_csv(os.path.join(folder, "sklearn_scored_%d.csv" % rows), index=False)
    end = time.time()
    print("sklearn load %.2f s, read %.2f s, predict %.2f s, write %.2f s, total %.2f s "
          "(without the load %.2f s)" % (loaded - start, read_done - loaded, predicted_done - read_done,
                                         end - predicted_done, end - start, end - loaded))


if __name__ == "__main__":
    main()
