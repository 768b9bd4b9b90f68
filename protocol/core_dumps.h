#pragma once
// Every program holds passwords (tavrinctl also Basic headers) or the credential key in
// memory: a crash must not write them to disk. At start core dumps are turned off (core size limit
// 0, process not dumpable, which also keeps other processes of the user from reading its memory)
// unless the setting core_dumps (TAVRIN_CORE_DUMPS) is "1", "yes" or "on", for debugging.

namespace tavrin {

// True when the setting asks for core dumps.
bool CoreDumpsWanted();

// Turns core dumps off unless they are wanted; returns whether they are off afterwards.
bool KeepSecretsOutOfCoreDumps();

}  // namespace tavrin
