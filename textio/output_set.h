// The outputs of one conversion, written under temporary names and put in place together at its end:
// all of them, or none, so that a failed conversion leaves every earlier output as it was.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "textio/print_writer.h"

namespace tavlo {

class OutputSet {
 public:
  // A new output, written under a temporary name until Commit().
  PrintWriter& Add(std::string path);
  // Takes back an output added since the last commit: its temporary file goes, and whatever stands
  // under its name stays as it is.
  void Drop(const PrintWriter& writer);
  // Puts every output added since the last commit in place. Every target is looked at, and what stands
  // there kept under a second name, before any is replaced; when one cannot be put in place, the ones
  // already replaced get their earlier files back. Fails with a ConversionFailure naming the output.
  void Commit();

  // Called before each output is put in place, with its path (tests make a step fail there).
  std::function<void(const std::string& path)> before_replacing;

 private:
  std::vector<std::unique_ptr<PrintWriter>> writers_;
};

}  // namespace tavlo
