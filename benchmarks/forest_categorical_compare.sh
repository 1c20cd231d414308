#!/bin/bash
# Two builds of kavex side by side on one forest case, with 1 and with 8
# threads: each builds a forest (ForestFixedPredictors=4,
# ForestMinNodeToSplit=2), saves the project, writes the report and scores the
# test file; then each opens its saved project and scores the test file again,
# and each opens the first build's saved project and saves it again. Prints
# which outputs are the same bytes and how many bytes differ where they do not
# (the reports and saved projects hold the run's clock).
#
#   forest_categorical_compare.sh FIRST_KAVEX SECOND_KAVEX KAVEX_TEMPLATE FOLDER TRAIN.csv TEST.csv TREES
#
# The training file's target column is `y` (categorical), as gen-tree-data.py
# writes it. Run it under taskset on the shared machine.
set -e
[ $# -eq 7 ] || { sed -n 2,14p "$0"; exit 2; }
FIRST=$1; SECOND=$2; TEMPLATE_TOOL=$3; F=$4; TR=$5; TE=$6; N=$7
mkdir -p "$F"
"$TEMPLATE_TOOL" -data="$TR" -target=y -categorical=y -set=ModelType=3 -set=ForestTreeCount="$N" \
  -set=ForestPredictorControl=1 -set=ForestFixedPredictors=4 -set=ForestMinNodeToSplit=2 \
  "$F/template.kvx" > /dev/null
for threads in 1 8; do
  mkdir -p "$F/config$threads/kavex"
  # The setting is read from the program's own section only.
  printf "[KAVEX]\nMaxThreads=%s\n" "$threads" > "$F/config$threads/kavex/settings.ini"
  for side in a b; do
    program=$FIRST; [ $side = b ] && program=$SECOND
    P="$F/$threads-$side"
    printf "PROJECT %s\nINPUT %s\nBUILDMODEL\nOUTPUT %s\nREPORT %s\nSCOREINPUT %s\nSCOREOUTPUT %s\n" \
      "$F/template.kvx" "$TR" "$P.kvx" "$P-report.txt" "$TE" "$P-scored.csv" > "$P-build.cmd"
    printf "PROJECT %s\nSCOREINPUT %s\nSCOREOUTPUT %s\n" "$P.kvx" "$TE" "$P-rescored.csv" > "$P-score.cmd"
    printf "PROJECT %s\nOUTPUT %s\n" "$F/$threads-a.kvx" "$P-resaved.kvx" > "$P-resave.cmd"
    for step in build score resave; do
      XDG_CONFIG_HOME="$F/config$threads" "$program" -hide -c="$P-$step.cmd"
    done
  done
  A="$F/$threads-a"; B="$F/$threads-b"
  same() { cmp -s "$1" "$2" && echo "same bytes" || echo "DIFFER"; }
  echo "$threads threads: scored $(same "$A-scored.csv" "$B-scored.csv");" \
    "scored from the saved project $(same "$A-rescored.csv" "$B-rescored.csv");" \
    "report bytes differing $(cmp -l "$A-report.txt" "$B-report.txt" | wc -l);" \
    "saved project bytes differing $(cmp -l "$A.kvx" "$B.kvx" 2>/dev/null | wc -l) (sizes $(stat -c %s "$A.kvx") and $(stat -c %s "$B.kvx"));" \
    "the first's project saved again by each: $(same "$A-resaved.kvx" "$B-resaved.kvx")"
done
