// What a committed plan hands to the rest of the program: the MSU-1 pack, through the process
// environment, and the package variants, into the variant registry (runtime/program_registry.h).
#pragma once

#include <string>

struct ModRuntime;

// The environment variable the MSU-1 reads when the console starts (sound/msu1.h).
constexpr const char* kModMsu1EnvName = "VELKOR_MSU1";
// The identity of a resource that is an MSU-1 pack folder.
constexpr const char* kModMsu1PackIdentity = "snes.msu1.pack";

// Sets "VELKOR_MSU1" to the first non-empty MSU-1 pack path of an enabled feature (packages by
// id, features and resources in manifest order), or removes it when there is none, so a value
// given from outside is replaced or removed either way. Every such pack resource of an enabled
// feature must pass its status check, the winner or not; a failing one fails the export with
// its status text. Other messages: "cannot set MSU-1 resource environment", "cannot clear
// MSU-1 resource environment".
bool mods_export_msu1_env(ModRuntime* runtime, std::string* error);

// Replaces the registry's package variants with those of every active package (enabled
// feature or not), in package-id and manifest order. A variant the registry cannot take is
// left out with one line on standard error; nothing here fails.
void mods_register_variants(ModRuntime* runtime);
