#!/usr/bin/python3
"""Forests on data with categorical predictors, side by side with
scikit-learn and ranger, in interleaved rounds; prints medians.

The data: /work/shared/bench/gen-tree-data.py (15 continuous predictors,
5 categorical of 4 to 12 levels, a 0/1 target): a training file of 100,000
rows (default seed), a test file of 100,000 rows and a scoring file of
1,000,000 rows (seed 7), written once into the folder.

Each round runs, one after the other:
  build: the system's command file (read the training file, build 100 trees
    with ForestFixedPredictors=4 and ForestMinNodeToSplit=2, save the
    project, write the report, score the test file), sk_forest.py (read,
    one-hot, fit, predict, joblib dump) and ranger (read, fit, predict,
    saveRDS uncompressed);
  score: the system's command file that opens the saved project and scores
    the 1,000,000-row file, sk_forest_score.py and ranger on the same file.
Every figure is the whole process: wall seconds and peak resident memory
from /usr/bin/time. Give several --kavex BIN (for example a build of main
and one of the branch) to run each beside the others; the scored files and
reports of the first two are compared byte for byte after every round.

  forest_categorical_bench.py --kavex NAME=BIN [--kavex NAME=BIN ...]
      --template BIN [--folder DIR] [--rounds N] [--threads N]
      [--skip-sklearn] [--skip-ranger] [--only build|score] [--build-only NAME]

Run it under `taskset -c 4-7` on the shared machine, or alone on a quiet one.
"""
import argparse, os, statistics, subprocess, sys, filecmp

BENCH = "/work/shared/bench"
HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, log):
    """Runs command under /usr/bin/time; (wall seconds, peak MB, output)."""
    timed = ["/usr/bin/time", "-f", "TIME %e %M"] + command
    done = subprocess.run(timed, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    with open(log, "a") as f:
        f.write(" ".join(command) + "\n" + done.stdout + "\n")
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stdout[-2000:]))
    line = [l for l in done.stdout.splitlines() if l.startswith("TIME ")][-1].split()
    return float(line[1]), int(line[2]) / 1024.0, done.stdout


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kavex", action="append", default=[], help="NAME=path of a kavex program")
    p.add_argument("--template", required=True, help="path of kavex-template")
    p.add_argument("--folder", default="/tmp/kavex-forest-categorical")
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--skip-sklearn", action="store_true")
    p.add_argument("--skip-ranger", action="store_true")
    p.add_argument("--only", choices=["build", "score"])
    p.add_argument("--build-only", action="append", default=[],
                   help="a --kavex NAME that runs in the build step only (its saved project is still made)")
    a = p.parse_args()
    F = a.folder
    os.makedirs(F, exist_ok=True)
    files = {"tr": ("100000", []), "te": ("100000", ["class", "7"]), "te1m": ("1000000", ["class", "7"])}
    for name, (rows, extra) in files.items():
        path = os.path.join(F, name + ".csv")
        if not os.path.exists(path):
            subprocess.run(["/usr/bin/python3", BENCH + "/gen-tree-data.py", rows, path] + (extra or ["class"]), check=True)
    kavex = [k.split("=", 1) for k in a.kavex]
    # The system reads its thread count from its settings file, in its own
    # section (a line before any section is not read).
    config = os.path.join(F, "config")
    os.makedirs(os.path.join(config, "kavex"), exist_ok=True)
    with open(os.path.join(config, "kavex", "settings.ini"), "w") as f:
        f.write("[KAVEX]\nMaxThreads=%d\n" % a.threads)
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    os.environ.update(env)
    template = os.path.join(F, "forest-template.kvx")
    subprocess.run([a.template, "-data=" + os.path.join(F, "tr.csv"), "-target=y", "-categorical=y",
                    "-set=ModelType=3", "-set=ForestTreeCount=100", "-set=ForestPredictorControl=1",
                    "-set=ForestFixedPredictors=4", "-set=ForestMinNodeToSplit=2", template],
                   check=True, stdout=subprocess.DEVNULL)
    for name, _ in kavex:
        with open(os.path.join(F, name + "-build.cmd"), "w") as f:
            f.write("PROJECT %s\nINPUT %s\nBUILDMODEL\nOUTPUT %s\nREPORT %s\nSCOREINPUT %s\nSCOREOUTPUT %s\n" % (
                template, os.path.join(F, "tr.csv"), os.path.join(F, name + ".kvx"),
                os.path.join(F, name + "-report.txt"), os.path.join(F, "te.csv"),
                os.path.join(F, name + "-scored-test.csv")))
        with open(os.path.join(F, name + "-score.cmd"), "w") as f:
            f.write("PROJECT %s\nSCOREINPUT %s\nSCOREOUTPUT %s\n" % (
                os.path.join(F, name + ".kvx"), os.path.join(F, "te1m.csv"),
                os.path.join(F, name + "-scored-1m.csv")))
    log = os.path.join(F, "bench.log")
    T = str(a.threads)
    results = {}

    def add(step, tool, figures):
        results.setdefault((step, tool), []).append(figures)
        print("%-6s %-10s %8.2f s %9.1f MB" % (step, tool, figures[0], figures[1]), flush=True)

    steps = ["build", "score"] if not a.only else [a.only]
    for r in range(a.rounds):
        print("round %d" % (r + 1), flush=True)
        for step in steps:
            for name, program in kavex:
                if step == "score" and name in a.build_only:
                    continue
                add(step, name, run([program, "-hide", "-c=" + os.path.join(F, name + "-%s.cmd" % step)], log))
            if not a.skip_sklearn:
                if step == "build":
                    add(step, "sklearn", run(["/usr/bin/python3", BENCH + "/sk_forest.py", os.path.join(F, "tr.csv"),
                                              os.path.join(F, "te.csv"), T, os.path.join(F, "sk.joblib")], log))
                else:
                    add(step, "sklearn", run(["/usr/bin/python3", BENCH + "/sk_forest_score.py",
                                              os.path.join(F, "sk.joblib"), os.path.join(F, "te1m.csv")], log))
            if not a.skip_ranger:
                if step == "build":
                    add(step, "ranger", run(["Rscript", os.path.join(HERE, "forest_categorical_ranger.R"), "build",
                                             os.path.join(F, "tr.csv"), os.path.join(F, "te.csv"), T,
                                             os.path.join(F, "ranger.rds")], log))
                else:
                    add(step, "ranger", run(["Rscript", os.path.join(HERE, "forest_categorical_ranger.R"), "score",
                                             os.path.join(F, "ranger.rds"), os.path.join(F, "te1m.csv"), T], log))
            if len(kavex) >= 2:
                first, second = kavex[0][0], kavex[1][0]
                names = ["-scored-test.csv"] if step == "build" else ["-scored-1m.csv"]
                if step == "score" and (first in a.build_only or second in a.build_only):
                    names = []
                for suffix in names:
                    same = filecmp.cmp(os.path.join(F, first + suffix), os.path.join(F, second + suffix), shallow=False)
                    print("       %s%s and %s%s: %s" % (first, suffix, second, suffix, "same bytes" if same else "DIFFER"), flush=True)
    print("\n| step | tool | median wall | median peak | rounds (s) |\n|---|---|---|---|---|")
    for (step, tool), figures in results.items():
        print("| %s | %s | %.2f s | %.0f MB | %s |" % (step, tool, statistics.median(f[0] for f in figures),
                                                    statistics.median(f[1] for f in figures),
                                                    ", ".join("%.2f" % f[0] for f in figures)))
    for name, _ in kavex:
        path = os.path.join(F, name + ".kvx")
        if os.path.exists(path):
            print("saved project %s: %d bytes" % (name, os.path.getsize(path)))
    for path in ["sk.joblib", "ranger.rds"]:
        if os.path.exists(os.path.join(F, path)):
            print("%s: %d bytes" % (path, os.path.getsize(os.path.join(F, path))))


if __name__ == "__main__":
    main()
