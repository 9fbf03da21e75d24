// What the lower folders need of the program around them, as hooks the host installs at
// start-up: the one fatal path and the audio lock. Until the host installs them, the fatal
// path prints "Error: <message>" on standard error and ends the process with exit code 1, and
// the audio lock does nothing (a console run without a host has no audio thread to keep out).
#pragma once

// The fatal path: does not return. A null message is reported as "(null)".
[[noreturn]] void base_fatal(const char* message);
// The same with the component that met the error, for the log record of the default path
// (base_fatal is base_fatal_from("fatal", message)).
[[noreturn]] void base_fatal_from(const char* component, const char* message);
// Installs the host's fatal path (null restores the default). The handler must not return;
// if it does, the default runs after it.
void base_set_fatal_handler(void (*handler)(const char* message));

// The audio lock around everything that touches the sound unit (APU, S-DSP ring, MSU-1,
// sample voices). Nesting on one thread is normal.
void base_audio_lock();
void base_audio_unlock();
// Installs the host's lock (both null restore the default, which does nothing).
void base_set_audio_lock(void (*lock)(), void (*unlock)());
