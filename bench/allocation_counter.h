// Counts heap allocations made through operator new, for allocation budgets.
#ifndef QUORVANE_BENCH_ALLOCATION_COUNTER_H_
#define QUORVANE_BENCH_ALLOCATION_COUNTER_H_

long HeapAllocations();

#endif  // QUORVANE_BENCH_ALLOCATION_COUNTER_H_
