// The console's tables for the runtime: the bridge's view of the console (`BridgeConsole`) and
// the CPU-side bus's way into the I/O registers and the cartridge (`CpuBusConsoleOps`). Making
// a console the one the runtime runs attaches both (`machine_set_console` calls
// `snes_link_runtime`), so the runtime never names a console function itself.
#pragma once

struct BridgeConsole;
struct CpuBusConsoleOps;
struct Machine;

// Attaches both tables to the runtime with machine `m` as their context: they answer for its
// console (while it has none, as a machine without a console) and keep its records. A table a
// test installed in their place stays in use.
void snes_link_runtime(Machine* m);
