#pragma once

// Instruction counts of the measured loop alone: under
// `valgrind --tool=callgrind --collect-atstart=no` only the code between the start and
// the end of a window is counted, so a benchmark's first, cold call and its fixture stay
// out of the figures. Outside valgrind both calls do nothing.

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUOR_BENCH_WINDOW_START() CALLGRIND_TOGGLE_COLLECT
#define QUOR_BENCH_WINDOW_END() CALLGRIND_TOGGLE_COLLECT
#else
#define QUOR_BENCH_WINDOW_START() ((void)0)
#define QUOR_BENCH_WINDOW_END() ((void)0)
#endif
