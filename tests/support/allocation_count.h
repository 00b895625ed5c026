#pragma once

// The number of allocations the test program has made so far. A test binary that links
// allocation_count.cpp replaces the global allocation functions to count them all (the
// replacement reaches the whole program, so one source per binary at most).
namespace test_support {

long allocationCount();

}  // namespace test_support
