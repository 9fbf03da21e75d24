// The audio lock, until the host's host/host_audio.h lands: one recursive lock taken by the
// main thread (nesting freely) and by the audio thread around each output block.
#pragma once

void host_audio_lock();
void host_audio_unlock();
