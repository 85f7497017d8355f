// The box index: the cycle's boxes sorted by the Hilbert order of their centres in runs that fit in
// memory and merged from a scratch file, packed bottom-up into nodes of 64 entries, and the box test as
// a walk down the nodes whose bounds hold both points.
#include "analysis/box_index.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <queue>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "reader/messages.h"
#include "textio/conversion_failure.h"
#include "textio/print_writer.h"
#include "textio/text_reader.h"

namespace tavlo {

using Entry = BoxIndex::Entry;
using Node = BoxIndex::Node;

// An index work file read by position: nodes, and boxes of the sorted runs. Like every work file it is
// read only as a regular file, never through a link.
struct BoxIndex::IndexFile {
  explicit IndexFile(std::string file_path) : path(std::move(file_path)) {
    const OpenedFile opened = OpenRegularForReading(path, false);
    if (opened.refused) FailWithPath(messages::kWorkFileNotRegular, path);
    if (opened.fd < 0) FailWithPath("ファイルを開けません: ", path);
    fd = opened.fd;
  }
  ~IndexFile() { close(fd); }
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  void Read(void* into, size_t bytes, uint64_t offset) const {
    auto* out = static_cast<char*>(into);
    while (bytes > 0) {
      const ssize_t got = pread(fd, out, bytes, static_cast<off_t>(offset));
      if (got <= 0) FailWithPath("ファイルを読めません: ", path);
      out += got;
      bytes -= static_cast<size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
  }

  std::string path;
  int fd = -1;
};

namespace {

constexpr size_t kReadBoxes = 128;    // boxes a run reads at a time while it is merged
constexpr size_t kCacheSlots = 256;   // nodes held, 642 KB
constexpr uint32_t kGrid = 1u << 16;  // cells of the Hilbert curve along each axis

struct KeyedBox {
  uint64_t key = 0;  // the Hilbert position of the box's centre
  Box box;
};
// Both are written as they lie in memory: without padding, every byte of the files is defined.
static_assert(sizeof(KeyedBox) == 40 && sizeof(Entry) == 40);
static_assert(sizeof(Node) == 8 + BoxIndex::kFanout * sizeof(Entry));

using IndexFile = BoxIndex::IndexFile;

Box ReadBox(TextReader& in) {
  Box box;
  box.min_x = in.ReadNumber();
  box.min_y = in.ReadNumber();
  box.max_x = in.ReadNumber();
  box.max_y = in.ReadNumber();
  return box;
}

// Edges the wrong way round or not numbers: the box holds no point.
bool HoldsAnything(const Box& box) { return box.min_x <= box.max_x && box.min_y <= box.max_y; }

// Halves first, so that a box of huge edges has a finite centre.
double CentreX(const Box& box) { return box.min_x / 2 + box.max_x / 2; }
double CentreY(const Box& box) { return box.min_y / 2 + box.max_y / 2; }

// The range of the centres along one axis, spread over the cells of the curve. The order only makes
// the nodes compact; any order gives the same answers.
struct Axis {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void Add(double value) {
    if (!std::isfinite(value)) return;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  uint32_t Cell(double value) const {
    const double cell = (value - low) / (high - low) * (kGrid - 1);
    if (!(cell > 0)) return 0;  // also a single centre, and what is not a number
    return cell >= kGrid - 1 ? kGrid - 1 : static_cast<uint32_t>(cell);
  }
};

uint64_t HilbertPosition(uint32_t x, uint32_t y) {
  uint64_t position = 0;
  for (uint32_t half = kGrid / 2; half > 0; half /= 2) {
    const uint32_t right = (x & half) != 0 ? 1 : 0;
    const uint32_t upper = (y & half) != 0 ? 1 : 0;
    position += uint64_t{half} * half * ((3 * right) ^ upper);
    if (upper == 0) {
      if (right == 1) {
        x = kGrid - 1 - x;
        y = kGrid - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return position;
}

bool ByKey(const KeyedBox& a, const KeyedBox& b) { return a.key < b.key; }

template <typename T>
void WriteRaw(PrintWriter& out, const T* items, size_t count) {
  out.PrintBytes(std::string_view(reinterpret_cast<const char*>(items), count * sizeof(T)));
}

// A work file written anew, its bytes spent from the budget.
std::unique_ptr<PrintWriter> NewWorkFile(const std::string& path, ByteBudget& budget) {
  auto out = std::make_unique<PrintWriter>(path);
  out->ChargeTo(budget);
  return out;
}

// One sorted run of a runs file, read a few boxes at a time.
class RunReader {
 public:
  RunReader(const IndexFile& file, uint64_t first, uint64_t end) : file_(file), next_(first), end_(end) {}
  bool Next(KeyedBox& box) {
    if (taken_ == buffer_.size()) {
      if (next_ == end_) return false;
      buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kReadBoxes, end_ - next_)));
      file_.Read(buffer_.data(), buffer_.size() * sizeof(KeyedBox), next_ * sizeof(KeyedBox));
      next_ += buffer_.size();
      taken_ = 0;
    }
    box = buffer_[taken_++];
    return true;
  }

 private:
  const IndexFile& file_;
  uint64_t next_, end_;  // the boxes of the run not read yet
  std::vector<KeyedBox> buffer_;
  size_t taken_ = 0;
};

// Runs first_run .. end_run - 1 of a file of `total` boxes in runs of `run_length`, handed to `put` in
// key order.
template <typename Put>
void MergeRuns(const IndexFile& file, uint64_t total, uint64_t run_length, uint64_t first_run,
               uint64_t end_run, Put&& put) {
  std::vector<RunReader> runs;
  runs.reserve(static_cast<size_t>(end_run - first_run));
  for (uint64_t r = first_run; r < end_run; ++r) {
    runs.emplace_back(file, r * run_length, std::min(total, (r + 1) * run_length));
  }
  // The smallest key on top; equal keys in run order, so the files do not depend on the queue.
  using Head = std::pair<KeyedBox, size_t>;
  auto later = [](const Head& a, const Head& b) {
    return a.first.key != b.first.key ? a.first.key > b.first.key : a.second > b.second;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  KeyedBox box;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].Next(box)) heads.emplace(box, i);
  }
  while (!heads.empty()) {
    const auto [smallest, run] = heads.top();
    heads.pop();
    put(smallest);
    if (runs[run].Next(box)) heads.emplace(box, run);
  }
}

Box Bounds(const Node& node) {
  Box bounds = node.entries[0].box;
  for (uint32_t i = 1; i < node.count; ++i) {
    const Box& box = node.entries[i].box;
    bounds.min_x = std::min(bounds.min_x, box.min_x);
    bounds.min_y = std::min(bounds.min_y, box.min_y);
    bounds.max_x = std::max(bounds.max_x, box.max_x);
    bounds.max_y = std::max(bounds.max_y, box.max_y);
  }
  return bounds;
}

// Packs the entries of each level into nodes as they come, one node in the making per level: a full
// node is written and becomes an entry of the level above. Nodes are numbered in the order written.
class NodePacker {
 public:
  explicit NodePacker(PrintWriter& out) : out_(out) {}

  void Add(size_t level, const Entry& entry) {
    if (levels_.size() <= level) {
      levels_.emplace_back();
      levels_.back().leaf = level == 0 ? 1 : 0;
    }
    Node& node = levels_[level];
    node.entries[node.count++] = entry;
    if (node.count == BoxIndex::kFanout) Emit(level);
  }

  // The nodes in the making written bottom-up; the root is the only node of the top level. Returns
  // its number.
  uint64_t Finish(Node& root) {
    for (size_t level = 0;; ++level) {
      if (level + 1 == levels_.size()) {
        root = levels_[level];
        Write(root);
        return written_++;
      }
      if (levels_[level].count > 0) Emit(level);
    }
  }

 private:
  // A node's entries go by their left edges, so that a test passes over the rest of them at the first
  // that begins right of both points.
  void Write(Node& node) {
    std::sort(node.entries, node.entries + node.count,
              [](const Entry& a, const Entry& b) { return a.box.min_x < b.box.min_x; });
    WriteRaw(out_, &node, 1);
  }

  void Emit(size_t level) {
    Node& node = levels_[level];
    const Entry parent{Bounds(node), written_};
    Write(node);
    ++written_;
    const uint32_t leaf = node.leaf;
    node = Node{};
    node.leaf = leaf;
    Add(level + 1, parent);  // may add a level, so `node` is not used after it
  }

  PrintWriter& out_;
  std::vector<Node> levels_;
  uint64_t written_ = 0;
};

// Whether a leaf holds a box around `wanted`; of an inner node, the children whose bounds hold it go
// to `pending`. Entries go by their left edges, so the first that begins right of the points ends it.
bool Holding(const Node& node, const Box& wanted, std::vector<uint64_t>* pending) {
  for (uint32_t i = 0; i < node.count; ++i) {
    const Box& box = node.entries[i].box;
    if (box.min_x > wanted.min_x) break;
    if (!(wanted.max_x <= box.max_x && box.min_y <= wanted.min_y && wanted.max_y <= box.max_y)) continue;
    if (node.leaf != 0) return true;
    pending->push_back(node.entries[i].child);
  }
  return false;
}

}  // namespace

BoxIndex::BoxIndex(const Files& files, int64_t count, ByteBudget& budget, Sorting sorting) {
  if (count <= 0) return;
  const uint64_t run_boxes = std::max<size_t>(sorting.run_boxes, 1);
  const uint64_t fan_in = std::max<size_t>(sorting.merge_fan_in, 2);
  // First the range of the centres, then the boxes by their places on the curve through it.
  Axis x_axis, y_axis;
  uint64_t total = 0;
  {
    TextReader in(files.boxes);
    for (int64_t i = 0; i < count; ++i) {
      const Box box = ReadBox(in);
      if (!HoldsAnything(box)) continue;
      x_axis.Add(CentreX(box));
      y_axis.Add(CentreY(box));
      ++total;
    }
  }
  if (total == 0) return;

  std::vector<KeyedBox> run;
  run.reserve(static_cast<size_t>(std::min(total, run_boxes)));
  std::unique_ptr<PrintWriter> runs;
  {
    TextReader in(files.boxes);
    for (int64_t i = 0; i < count; ++i) {
      const Box box = ReadBox(in);
      if (!HoldsAnything(box)) continue;
      run.push_back({HilbertPosition(x_axis.Cell(CentreX(box)), y_axis.Cell(CentreY(box))), box});
      if (run.size() < run_boxes) continue;
      std::sort(run.begin(), run.end(), ByKey);
      if (!runs) runs = NewWorkFile(files.runs, budget);
      WriteRaw(*runs, run.data(), run.size());
      run.clear();
    }
  }
  std::sort(run.begin(), run.end(), ByKey);

  std::unique_ptr<PrintWriter> index = NewWorkFile(files.index, budget);
  NodePacker packer(*index);
  auto leaf_entry = [&](const KeyedBox& box) { packer.Add(0, Entry{box.box, 0}); };
  if (!runs) {
    for (const KeyedBox& box : run) leaf_entry(box);
  } else {
    WriteRaw(*runs, run.data(), run.size());
    runs->Commit();
    runs.reset();
    run = std::vector<KeyedBox>();
    // More runs than are merged at once are merged in groups into longer runs first.
    uint64_t run_length = run_boxes;
    uint64_t run_count = (total + run_length - 1) / run_length;
    std::string from = files.runs, to = files.merged;
    while (run_count > fan_in) {
      {
        IndexFile in(from);
        std::unique_ptr<PrintWriter> out = NewWorkFile(to, budget);
        for (uint64_t first = 0; first < run_count; first += fan_in) {
          MergeRuns(in, total, run_length, first, std::min(first + fan_in, run_count),
                    [&](const KeyedBox& box) { WriteRaw(*out, &box, 1); });
        }
        out->Commit();
      }
      run_length *= fan_in;
      run_count = (run_count + fan_in - 1) / fan_in;
      std::swap(from, to);
    }
    MergeRuns(IndexFile(from), total, run_length, 0, run_count, leaf_entry);
    std::remove(files.runs.c_str());
    std::remove(files.merged.c_str());
  }
  root_id_ = packer.Finish(root_);
  index->Commit();
  file_ = std::make_unique<IndexFile>(files.index);
  cached_.resize(kCacheSlots);
  cached_ids_.assign(kCacheSlots, std::numeric_limits<uint64_t>::max());
}

BoxIndex::~BoxIndex() = default;

const Node& BoxIndex::Fetch(uint64_t id) {
  ++nodes_visited_;
  const size_t slot = static_cast<size_t>(id % kCacheSlots);
  if (cached_ids_[slot] != id) {
    file_->Read(&cached_[slot], sizeof(Node), id * sizeof(Node));
    cached_ids_[slot] = id;
    ++nodes_read_;
  }
  return cached_[slot];
}

bool BoxIndex::HoldsBoth(double x1, double y1, double x2, double y2) {
  // A coordinate that is not a number lies in no box.
  if (!file_ || std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return false;
  // A box holds both points when it holds the rectangle between them, and so does every node above it.
  const Box wanted{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  ++nodes_visited_;
  // A cycle's few boxes fit in the root alone.
  if (root_.leaf != 0) return Holding(root_, wanted, nullptr);
  pending_.assign(1, root_id_);
  while (!pending_.empty()) {
    const uint64_t id = pending_.back();
    pending_.pop_back();
    const Node& node = id == root_id_ ? root_ : Fetch(id);
    if (Holding(node, wanted, &pending_)) return true;
  }
  return false;
}

}  // namespace tavlo
