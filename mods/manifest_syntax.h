// The line syntax of "manifest.toml" and "state.toml": a small line-based subset of TOML.
//
// A line is cut at its first '#' outside double quotes, trimmed, and is then empty, a section
// header "[[name]]", or "key = value" split at the first '='. There are no single-bracket
// tables, inline tables, arrays, multi-line or literal strings, dotted keys, floats or dates.
// Text is bytes: nothing here validates an encoding, and bytes 0x80 and up pass unchanged.
//
// The scalar readers take the trimmed value text (the boot-poke and WRAM-selector readers the
// content of a string value) and return true when it is accepted. None of them writes its
// output on failure, except the string reader (which may leave part of the content) and the
// boot-poke reader (which keeps the pokes before the failing one). They raise no message: the
// caller decides what a refusal means.
//
// The error convention of the whole mods folder is here too: every fallible operation returns
// a bool and takes an optional error-out text (`mods_set_error`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/program_registry.h"  // BootPoke

// Copies the message into *error when error is given and is not the message itself.
void mods_set_error(std::string* error, const std::string& message);
// mods_set_error, then false: `return mods_fail(error, "...");`
bool mods_fail(std::string* error, const std::string& message);

// ---- Lines --------------------------------------------------------------------------------
std::string mods_toml_strip_comment(std::string_view line);
std::string mods_trim(std::string_view text);
// A trimmed line of at least 4 bytes that begins with "[[" and ends with "]]": stores the
// trimmed name between the brackets.
bool mods_toml_section_header(std::string_view line, std::string* name);
// Splits a line at its first '=' into the trimmed key and value; false without '='.
bool mods_toml_split_key_value(std::string_view line, std::string* key, std::string* value);

// ---- Scalars ------------------------------------------------------------------------------
// Exactly true or false (after trimming).
bool mods_toml_parse_bool(std::string_view value, uint8_t* out);
// A double-quoted string with the escapes \" \\ \n \r \t; a quote inside that no backslash
// precedes is an ordinary byte.
bool mods_toml_parse_string(std::string_view value, std::string* out);
// 0 to 0xFFFFFFFF, bare or in double quotes, decimal, 0x hexadecimal or 0-led octal.
bool mods_toml_parse_u32(std::string_view value, uint32_t* out);
// A bare signed decimal that fits 64 bits.
bool mods_toml_parse_i64(std::string_view value, int64_t* out);
// "address=value, address=value, ...": at most kVariantBootPokes, addresses up to 0xFFFFFF,
// values up to 0xFF; empty pieces are skipped.
bool mods_toml_parse_boot_pokes(std::string_view text, std::vector<BootPoke>* out);
// "address=value" with the address in work RAM (below 0x20000) and the value up to 0xFF.
bool mods_toml_parse_wram_selector(std::string_view text, uint32_t* address, uint8_t* value);

// ---- Text rules ---------------------------------------------------------------------------
// 1 to 95 bytes of a-z, 0-9, '-', '.' and '_', neither beginning nor ending with '.'.
bool mods_id_is_valid(std::string_view text);
// Exactly 64 (SHA-256) or 40 (SHA-1) bytes of 0-9 and a-f.
bool mods_sha256_hex_is_valid(std::string_view text);
bool mods_sha1_hex_is_valid(std::string_view text);
