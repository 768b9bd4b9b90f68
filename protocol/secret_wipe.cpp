#include "protocol/secret_wipe.h"

#include <string.h>

namespace tavrin {

void WipeSecret(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void WipeSecret(std::string& secret) noexcept {
    WipeSecret(secret.data(), secret.size());
    secret.clear();
}

}  // namespace tavrin
