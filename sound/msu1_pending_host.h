// Stand-in declarations for the host's audio lock until the host's header lands. The lock is
// recursive on the main thread; the audio thread takes it around each output block.
#pragma once

void host_audio_lock();
void host_audio_unlock();
