#pragma once

namespace quor::app {

// The settings of the whole process that the program makes at start, in one place:
// first thing in main, before any thread or child process exists (the environment is
// not safe to change beside a reader, and the helpers take it when they start).
//
// - WebKit's web processes run the pages' scripts without the script compiler: the
//   pages run a few short functions per update; compiled, those only kept their
//   machine code in the web process (several MiB after a draft fed live, never given
//   back), and no update became faster to see.
// - Blocks of 128 KiB and more get a mapping of their own, given back whole when
//   freed, in this process and in the web processes. By default the C library raises
//   that bound to the largest block freed so far (a page's 3 MiB picture, a long log
//   line), and later blocks up to that size land in the heap, where the room between
//   blocks still in use is never given back.
void apply_process_settings();

// Gives the memory freed in every malloc arena back to the system. Slow on a large
// heap: never under the Engine's lock. The program calls it once a draft has ended,
// when what the draft worked with has just been freed.
void give_back_freed_memory();

}  // namespace quor::app
