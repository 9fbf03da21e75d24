// The save-state stream: the one channel through which every component's state is saved and
// loaded. A component's serialise routine walks its fields in a fixed order and hands each to
// `transfer`; the stream's direction decides whether bytes leave the field or enter it. So one
// routine saves, loads, measures and dry-checks, and a state's layout is the order of the
// transfers.
//
// Forms (each filled in on the caller's stack, used for one state, then `error` is read):
//   file                   transfer = savestate_stream_file    peek = null  is_write = 1 or 0
//   memory, writing        transfer = savestate_stream_memory  peek = null  buffer = destination
//   memory, measuring      transfer = savestate_stream_memory  peek = null  buffer = null
//   memory, reading        transfer = savestate_stream_memory  peek = savestate_stream_peek
//   count-only (dry pass)  transfer = savestate_stream_count   peek = savestate_stream_peek
// `error` is sticky: after the first short transfer nothing moves and peeks fail, so a
// serialise routine may run to its end without checking after each field.
#pragma once

#include <cstdint>
#include <cstdio>

struct StateStream {
    void (*transfer)(StateStream* s, void* data, uint64_t size);
    bool (*peek)(StateStream* s, uint64_t offset, void* dest, uint64_t size);

    // file form
    FILE* file;

    // memory and count-only forms
    uint8_t* buffer;
    uint64_t capacity;
    uint64_t position;

    uint8_t is_write;
    uint8_t error;

    // Optional watch: the transfer whose data and size match stores its position here.
    const void* watch_data;
    uint64_t watch_size;
    uint64_t* watch_offset_out;
};

void savestate_stream_file(StateStream* s, void* data, uint64_t size);
void savestate_stream_memory(StateStream* s, void* data, uint64_t size);
void savestate_stream_count(StateStream* s, void* data, uint64_t size);
bool savestate_stream_peek(StateStream* s, uint64_t offset, void* dest, uint64_t size);
// The next `size` bytes of a stream that reads from memory, where they lie, so that a reader
// can compare what comes with what it holds before it takes it; null for the other forms,
// after an error, and when fewer bytes are left (the transfer would fail).
const uint8_t* savestate_stream_ahead(const StateStream* s, uint64_t size);

// Builders for the forms above; every field not named is zero.
StateStream savestate_stream_for_file(FILE* file, bool is_write);
StateStream savestate_stream_for_memory_write(uint8_t* buffer, uint64_t capacity, uint64_t position = 0);
StateStream savestate_stream_for_measure(uint64_t position = 0);
StateStream savestate_stream_for_memory_read(const uint8_t* buffer, uint64_t size, uint64_t position = 0);
StateStream savestate_stream_for_count(const uint8_t* buffer, uint64_t size, uint64_t position = 0);

// Field helpers for serialise routines.
inline void state_transfer(StateStream* s, void* data, uint64_t size) { s->transfer(s, data, size); }
template <typename T>
inline void state_field(StateStream* s, T& field) {
    s->transfer(s, &field, sizeof(T));
}
inline bool state_loading(const StateStream* s) { return !s->is_write; }

// Why a serialise routine refused the state it was walking, for the state's loader to report:
// a routine that sets `error` on purpose (a block it checked and found wrong) notes the reason
// here first. The loader clears it before each load; "" when nothing was noted.
void savestate_note_refusal(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* savestate_refusal();
void savestate_clear_refusal();

// Padding of a layout: n zero bytes written; on a load the bytes are read and dropped.
inline void state_zeros(StateStream* s, uint64_t n) {
    uint8_t pad[8] = {};
    while (n) {
        const uint64_t k = n < 8 ? n : 8;
        s->transfer(s, pad, k);
        n -= k;
    }
}
