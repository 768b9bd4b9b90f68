#pragma once
// Wiping secrets (passwords, keys, "user:password" buffers) so that no copy outlives its use.
// Built on explicit_bzero, which the compiler may not drop as a dead store, unlike std::fill
// or memset on memory that is about to be freed.

#include <cstddef>
#include <string>

namespace tavrin {

// Overwrites size bytes at data with zeros.
void WipeSecret(void* data, std::size_t size) noexcept;

// Overwrites the string's characters with zeros and empties it (its storage stays allocated,
// zeroed, until the string goes).
void WipeSecret(std::string& secret) noexcept;

}  // namespace tavrin
