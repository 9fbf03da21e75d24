// A package variant as the variant registry takes it (runtime/program_registry.h): a
// `VariantDescriptor` of fixed-size texts. Nothing is handed over cut: a name cut to its
// field could land two variants on one record, and a cut patch path would name another file.
// So a variant whose texts do not fit is refused (the manifest already refuses it), and a
// patch whose full path does not fit is left out with a message, the variant still going in.
#pragma once

#include <string>

#include "runtime/program_registry.h"

struct ModPackage;
struct ModVariant;

// Whether every text the variant hands to the registry fits its field whole: its id, display
// name, module, save namespace, selector group, feature and source ROM, and the package id.
// The message names the first that does not.
bool mods_variant_texts_fit(const ModPackage& package, const ModVariant& variant, std::string* error);

// Fills a zeroed descriptor: the texts, the low 32 bits of the selector order, the WRAM
// selector, the source ROM's digest and the patch (path joined to the package directory, and
// its target digest) when they decode, and the boot pokes and boot entry. False, with the
// descriptor zeroed, when the texts do not fit.
bool mods_variant_descriptor_fill(const ModPackage& package, const ModVariant& variant, VariantDescriptor* out,
                                  std::string* error);

// 64 hexadecimal digits (either case) into 32 bytes; false, out untouched, otherwise.
bool mods_decode_sha256_hex(const std::string& text, uint8_t out[32]);
