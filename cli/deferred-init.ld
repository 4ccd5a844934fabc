/* The start-up functions of the full command-line reader (CLI11's
   validators, the standard streams) go to a section of their own instead of
   .init_array: a run that reads its command line quickly never needs them,
   and cli::RunDeferredInit runs them before the first use. */
SECTIONS
{
  orvane_deferred_init : { KEEP (*ArgumentsFull.cpp.o(.init_array .init_array.* .ctors .ctors.*)) }
}
INSERT BEFORE .init_array;
