// The input files of a whole talwick-pairs run: the small pair data set of
// tests/data/pairs and the example's structure.
#pragma once

#include <map>
#include <string>

#include "support/run_program.h"

inline std::map<std::string, std::string> PairRunInputs() {
  std::map<std::string, std::string> inputs;
  for (const char* name : {"control_file", "kinases.nwk", "small.pir", "splitdef", "SiteL.crypt"}) {
    inputs[name] = TestData(std::string("pairs/") + name);
  }
  inputs["1hpv.pdb"] = ReadFile(std::string(TALWICK_EXAMPLES) + "/kinases/1hpv.pdb");
  return inputs;
}
