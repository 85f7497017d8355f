// The outputs of one conversion, written under temporary names and put in place together at its end:
// all of them, or none, so that a failed conversion leaves every earlier output as it was. A run killed
// in the middle of putting them in place leaves its plan behind, which the next conversion of the
// drawing completes or undoes (SettleInterruptedCommits).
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
  // Where Commit() writes its plan (as a held temporary of this path, beside the outputs) before it
  // puts anything in place; without one, no plan is written.
  void set_journal(std::string path) { journal_ = std::move(path); }
  // Puts every output added since the last commit in place. Each is made durable (synced) first;
  // every target is looked at, and what stands there kept under a second name, before any is replaced;
  // then the plan is written and synced. When one cannot be put in place, the ones already replaced
  // get their earlier files back. Fails with a ConversionFailure naming the output.
  void Commit();

  // Called before each output is put in place, with its path (tests make a step fail there).
  std::function<void(const std::string& path)> before_replacing;

 private:
  std::vector<std::unique_ptr<PrintWriter>> writers_;
  std::string journal_;
};

// The plans that commits of killed runs left for `journal` (those no live run holds): a commit whose
// new files all still stand, in place or under their temporary names, is completed; any other is
// undone, every replaced output getting its earlier file back (or going, where there was none).
// Whatever of their temporary files is left is removed by the sweep of dead temporaries after it.
// Returns how many plans were settled.
int SettleInterruptedCommits(const std::string& journal);

}  // namespace tavlo
