// Table slots by index. A broken drawing may give any count or code, so a table is read and written
// only inside its slots: a slot outside reads as empty, and slots that grow are made when written.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace tavlo {

// Slot `index` of a table, or null when the table has no such slot.
template <typename Table, typename Index>
auto* SlotIfAny(Table& table, Index index) {
  return std::in_range<size_t>(index) && static_cast<size_t>(index) < table.size()
             ? &table[static_cast<size_t>(index)]
             : nullptr;
}

// The same as a value: the empty value of the table's kind when the table has no such slot.
template <typename Table, typename Index>
const typename Table::value_type& Slot(const Table& table, Index index) {
  static const typename Table::value_type kEmpty{};
  const auto* slot = SlotIfAny(table, index);
  return slot != nullptr ? *slot : kEmpty;
}

// Slot `k` of slots that grow as they are written, made when missing with room for more; slots with
// room kept for them (reserved) are made one at a time, each when written.
template <typename T>
[[gnu::noinline]] void GrowSlots(std::vector<T>& slots, size_t k) {
  slots.resize(slots.capacity() > k ? k + 1 : k + 1 + slots.size() / 2);
}
// Inline, since every number a record holds is written through it; the slots seldom grow.
template <typename T>
inline T& GrownSlot(std::vector<T>& slots, size_t k) {
  if (slots.size() <= k) [[unlikely]]
    GrowSlots(slots, k);
  return slots[k];
}

}  // namespace tavlo
