// The boxes of one usage cycle indexed for the box test: an R-tree packed in the Hilbert order of the
// boxes' centres, written to a work file of its own and read a node at a time through a small cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "textio/byte_budget.h"

namespace tavlo {

struct Box {
  double min_x = 0, min_y = 0, max_x = 0, max_y = 0;

  // Edges belong to the box, so an outline lies in the box it left.
  bool Holds(double x, double y) const { return min_x <= x && x <= max_x && min_y <= y && y <= max_y; }
};

class BoxIndex {
 public:
  // The work files: the boxes as the cycle wrote them (four numbers a line), the index, and two
  // scratch files for sorting more boxes than one run holds in memory (removed once sorted).
  struct Files {
    std::string boxes, index, runs, merged;
  };
  // How many boxes are sorted in memory at a time and how many sorted runs are merged at once (tests
  // lower both).
  struct Sorting {
    size_t run_boxes = size_t{1} << 16;
    size_t merge_fan_in = 256;
  };
  // Reads `count` boxes and writes the index; its bytes and the scratch files' are charged to `budget`.
  BoxIndex(const Files& files, int64_t count, ByteBudget& budget, Sorting sorting);
  BoxIndex(const Files& files, int64_t count, ByteBudget& budget)
      : BoxIndex(files, count, budget, Sorting{}) {}
  ~BoxIndex();
  BoxIndex(const BoxIndex&) = delete;
  BoxIndex& operator=(const BoxIndex&) = delete;

  // Whether one of the boxes holds both points. Which box it is does not matter: the factor it gives
  // applies once.
  bool HoldsBoth(double x1, double y1, double x2, double y2);

  // The work the tests so far took: nodes looked at, and nodes of them read from the file.
  int64_t nodes_visited() const { return nodes_visited_; }
  int64_t nodes_read() const { return nodes_read_; }

  static constexpr uint32_t kFanout = 64;
  struct Entry {
    Box box;             // a box, or the bounds of every box below a child node
    uint64_t child = 0;  // the child node of an inner node
  };
  struct Node {
    uint32_t count = 0;
    uint32_t leaf = 0;
    Entry entries[kFanout];
  };

  // A work file of the index read by position.
  struct IndexFile;

 private:
  const Node& Fetch(uint64_t id);

  std::unique_ptr<IndexFile> file_;  // none when no box holds anything
  uint64_t root_id_ = 0;
  Node root_;
  // A node's slot is its number modulo the slots: the cache never grows.
  std::vector<Node> cached_;
  std::vector<uint64_t> cached_ids_;
  std::vector<uint64_t> pending_;  // nodes still to look at in a test
  int64_t nodes_visited_ = 0;
  int64_t nodes_read_ = 0;
};

}  // namespace tavlo
