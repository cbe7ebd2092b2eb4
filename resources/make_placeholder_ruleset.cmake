# Writes the rule-set installed with the program when the service's real one is not at hand:
# the binary rule-set format's signature "SRS", a version byte and a note, padded to 4 KiB so
# that it passes the program's validity check (at least 1024 bytes, starting with "SRS").
# It lists no addresses; the refresh from the download host replaces it with the real data.
#   cmake -DOUTPUT=<file> -P make_placeholder_ruleset.cmake
if(NOT OUTPUT)
    message(FATAL_ERROR "OUTPUT is required")
endif()
string(ASCII 1 version)
set(content "SRS${version}\nTolvex placeholder geoip-ru rule-set: no address ranges.\n")
string(LENGTH "${content}" length)
math(EXPR padding "4096 - ${length}")
string(REPEAT "#" ${padding} fill)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(WRITE "${OUTPUT}" "${content}${fill}")
