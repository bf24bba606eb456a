#!/usr/bin/env bash
# Installs on a Debian machine what Talwick needs, when it is missing.
#
#   scripts/install-deps.sh               what building, the example and the
#                                         tests need (./run_tests.sh)
#   scripts/install-deps.sh --example     what building and ./run_example.sh
#                                         need
#   scripts/install-deps.sh --build-only  what building the programs and the
#                                         library needs
#
# Building: cmake, make, g++, libboost-math-dev (the chi-square distribution
# of the pair tests), libeigen3-dev (the eigensystem and matrix exponential
# of the dependent-rates pair test) and gemmi-dev with tao-pegtl-dev (mmCIF
# structures are read through gemmi).
#
# The example besides: python3 (it takes the tutorial's commands from its
# page), hmmer-examples (the alignment families the tutorial, the bundled
# kinase alignment and the format fixtures were made from), fasttree (the
# tutorial makes its tree), and for the Python package talwick pybind11-dev
# with python3-dev (its module), python3-pandas (its tables),
# python3-setuptools and python3-venv (pip install --no-build-isolation into
# a virtual environment, without the network).
#
# The tests besides: python3-pytest (the Python package's tests), clang
# (with its sanitizer and libFuzzer runtimes),
# GoogleTest and Google Benchmark, pkg-config, python3-gemmi and
# python3-biopython (tests read written structures back with both; a test
# converts alignments to PIR with Biopython; a test reads every written tree
# back with its Newick reader), pymol (a test loads every written PyMOL
# script), snakemake and GNU parallel (tests run the cluster workflows of the
# pair scan), slurm-wlm and munge (a check of run_tests.sh --all starts a
# one-node Slurm cluster with them and runs the pair-scan workflow through it),
# groff-base and man-db (a test checks the manual pages), npm (the build
# fetches the 3D viewer of talwick-report's page with it; without it
# everything builds and the page says the viewer is missing) and chromium with
# python3-websocket (a test opens that page in headless Chromium and clicks it
# through the DevTools protocol).
set -euo pipefail

want=all
case "${1:-}" in
  "") ;;
  --build-only) want=build ;;
  --example) want=example ;;
  *)
    echo "install-deps.sh: unknown option '$1' (the options are --build-only and --example)" >&2
    exit 1
    ;;
esac

missing=()

# What building needs.  Add a build dependency here.
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/boost/math/distributions/chi_squared.hpp ] || missing+=(libboost-math-dev)
[ -f /usr/include/eigen3/unsupported/Eigen/MatrixFunctions ] || missing+=(libeigen3-dev)
[ -f /usr/include/gemmi/mmcif.hpp ] || missing+=(gemmi-dev)
[ -f /usr/include/tao/pegtl.hpp ] || missing+=(tao-pegtl-dev)

# What ./run_example.sh needs besides.
if [ "$want" != build ]; then
  command -v python3 >/dev/null 2>&1 || missing+=(python3)
  [ -d /usr/share/doc/hmmer/examples ] || missing+=(hmmer-examples)
  command -v FastTree >/dev/null 2>&1 || missing+=(fasttree)
  [ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || missing+=(pybind11-dev)
  ls /usr/include/python3*/Python.h >/dev/null 2>&1 ||
    missing+=(python3-dev)
  /usr/bin/python3 -c "import pandas" >/dev/null 2>&1 || missing+=(python3-pandas)
  /usr/bin/python3 -c "import setuptools" >/dev/null 2>&1 || missing+=(python3-setuptools)
  /usr/bin/python3 -c "import ensurepip, venv" >/dev/null 2>&1 || missing+=(python3-venv)
fi

# What the tests need besides.  Add a test dependency here.
if [ "$want" = all ]; then
  command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
  /usr/bin/python3 -c "import pytest" >/dev/null 2>&1 || missing+=(python3-pytest)
  command -v clang++ >/dev/null 2>&1 || missing+=(clang)
  /usr/bin/python3 -c "import gemmi" >/dev/null 2>&1 || missing+=(python3-gemmi)
  /usr/bin/python3 -c "import Bio.PDB, Bio.Phylo" >/dev/null 2>&1 || missing+=(python3-biopython)
  command -v pymol >/dev/null 2>&1 || missing+=(pymol)
  command -v snakemake >/dev/null 2>&1 || missing+=(snakemake)
  command -v parallel >/dev/null 2>&1 || missing+=(parallel)
  { command -v slurmctld && command -v slurmd && command -v sbatch; } >/dev/null 2>&1 ||
    missing+=(slurm-wlm)
  { command -v munged && command -v mungekey; } >/dev/null 2>&1 || missing+=(munge)
  command -v groff >/dev/null 2>&1 || missing+=(groff-base)
  command -v man >/dev/null 2>&1 || missing+=(man-db)
  command -v npm >/dev/null 2>&1 || missing+=(npm)
  { command -v chromium || command -v chromium-browser; } >/dev/null 2>&1 || missing+=(chromium)
  /usr/bin/python3 -c "import websocket" >/dev/null 2>&1 || missing+=(python3-websocket)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  if command -v clang++ >/dev/null 2>&1; then
    # The sanitizer runtimes (address, thread) and libFuzzer.
    { ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.asan-x86_64.a &&
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.tsan-x86_64.a &&
      ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a; } >/dev/null 2>&1 ||
      missing+=(libclang-rt-dev)
  else
    missing+=(libclang-rt-dev)
  fi
fi

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "Please install these Debian packages first: ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
