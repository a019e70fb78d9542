#pragma once
// The change count behind lookups of report datasets by user name.

#include <cstdint>

namespace velmora::report {

// Moves on whenever a dataset is made or freed, a user name is set, or an item of a report's
// dataset list is pointed at a dataset. With the same count and the same number of items, a
// list answers a user name as before unless an item was moved; a lookup that keeps an answer
// checks that its item still stands where it was found.
std::uint64_t DataSetNamesGeneration();

}  // namespace velmora::report
