// The command line: options into a CliOptions record, unknown options refused, and the
// usage text.
#pragma once

#include <cstdio>

struct CliOptions {
    const char* rom;
    const char* config;
    const char* script;
    const char* framedump;
    const char* resume_state;
    int paused;
    int launcher;
    int no_launcher;
    int expose_coverage_mod;
    int coverage_capture;   // -1 not given
    int help;
    char rom_path[1024], config_path[1024], script_path[1024], framedump_path[1024], resume_state_path[1024];
};

// 1 on success (also for "--help"), 0 after printing an error. On return the argument list
// holds the program name and the arguments not understood, followed by a null entry.
int cli_parse(int* argc, char** argv, CliOptions* options);
int cli_reject_unknown_options(int argc, char** argv, const char* program, const char* extra);
// The usage goes to standard error after a command-line error; "--help" asks for it and
// gets it on standard output.
void cli_print_usage(const char* program, const char* extra);
void cli_write_usage(FILE* stream, const char* program, const char* extra);
