// The console's tables for the runtime: the bridge's view of the console (`BridgeConsole`) and
// the CPU-side bus's way into the I/O registers and the cartridge (`CpuBusConsoleOps`). Making
// a console the one the runtime runs attaches both (`snes_set_console` calls
// `snes_link_runtime`), so the runtime never names a console function itself.
#pragma once

struct BridgeConsole;
struct CpuBusConsoleOps;
struct Snes;

// Attaches both tables to the runtime with console `snes` as their context (null: they answer
// as a machine without a console). A table a test installed in their place stays in use.
void snes_link_runtime(Snes* snes);
