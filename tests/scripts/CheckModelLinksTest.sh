#!/usr/bin/env bash
# scripts/check-model-links passes on the built tree, and fails, naming the
# edge, when a copy of a library gains an object that calls into a model
# library: another model library (kavex_stat calling kavex_trees) and the
# shared plumbing below them (kavex_modelcommon calling kavex_neural).
#
#   CheckModelLinksTest.sh <source-dir> <build-dir> <c++ compiler>
set -euo pipefail
source=$1
build=$2
cxx=$3
check="$source/scripts/check-model-links"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$check" "$build" >"$tmp/out" || fail "the built tree has a link edge: $(cat "$tmp/out")"

# expect_edge <folder> <archive> <called function> <its library> <message>
expect_edge()
{
  local folder=$1 archive=$2 call=$3 callee=$4 message=$5
  rm -rf "$tmp/tree"
  mkdir -p "$tmp/tree/models"
  for lib in common trees stat neural gep; do
    mkdir -p "$tmp/tree/models/$lib"
    cp "$build"/models/$lib/*.a "$tmp/tree/models/$lib/"
  done
  printf 'void %s();\nvoid ReachAcross() { %s(); }\n' "$call" "$call" >"$tmp/reach.cpp"
  "$cxx" -c "$tmp/reach.cpp" -o "$tmp/reach.o"
  ar r "$tmp/tree/models/$folder/$archive" "$tmp/reach.o" 2>/dev/null
  if bash "$check" "$tmp/tree" >"$tmp/out"; then
    fail "$folder calling $callee passed"
  fi
  grep -q "$message" "$tmp/out" || fail "no line '$message' in: $(cat "$tmp/out")"
}

expect_edge stat libkavex_stat.a InstallTreeModels kavex_trees "kavex_stat uses 1 symbol(s) of kavex_trees"
expect_edge common libkavex_modelcommon.a InstallNeuralModels kavex_neural \
  "kavex_modelcommon uses 1 symbol(s) of kavex_neural"
echo "check-model-links: finds the edges it should"
