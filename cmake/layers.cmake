# The folders are layered, lowest first:
#   platform -> base -> sound, runtime -> coprocessors -> console -> game -> services -> mods
#   -> launcher -> host
# A folder links PUBLIC the folders it may use, and nothing above it: the libraries are linked
# in that order without a rescan group, so a call into a higher folder is left unresolved, and
# the "layering" checks (cmake/layering_check.cmake) refuse an upward #include and an upward
# symbol reference. KESTRAVA_LAYERS_<folder> lists what each folder may include and call;
# sound/ and runtime/ stand side by side and use neither each other. A folder that reads
# VELKOR_ switches lists them in <folder>/<folder>_switches.h.
set(KESTRAVA_LAYERS_platform "")
set(KESTRAVA_LAYERS_base platform)
set(KESTRAVA_LAYERS_sound base platform)
set(KESTRAVA_LAYERS_runtime base platform)
set(KESTRAVA_LAYERS_coprocessors runtime base platform)
set(KESTRAVA_LAYERS_console coprocessors runtime sound base platform)
set(KESTRAVA_LAYERS_game console coprocessors runtime sound base platform)
set(KESTRAVA_LAYERS_services game console coprocessors runtime sound base platform)
set(KESTRAVA_LAYERS_mods services game console coprocessors runtime sound base platform)
set(KESTRAVA_LAYERS_launcher mods services game console coprocessors runtime sound base platform)
set(KESTRAVA_LAYERS_host launcher mods services game console coprocessors runtime sound base platform)
set(KESTRAVA_LAYER_ORDER platform base sound runtime coprocessors console game services mods launcher host)
