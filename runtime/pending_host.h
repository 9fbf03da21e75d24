// Functions of the desktop host that the runtime utilities call before the host has landed.
#pragma once

// The one fatal path: reports the message and ends the process with exit code 1.
[[noreturn]] void host_fatal(const char* message);
