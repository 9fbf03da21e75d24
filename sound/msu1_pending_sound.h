// Stand-in declarations for the output-rate getter and setter of the audio output mix until
// its header lands.
#pragma once

double runtime_output_rate();              // device frames per second (default 32040)
void runtime_set_output_rate(double hz);   // kept only when 8000 <= hz <= 192000
