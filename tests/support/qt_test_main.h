#pragma once
// For the main of a Qt Test program: each of its functions is a CTest entry of its own, listed
// after every build with -functions, so listing must never depend on root or on a namespace.

#include <cstring>

namespace tavrin::test {

inline bool ListingFunctions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-functions") == 0) return true;
    return false;
}

}  // namespace tavrin::test
