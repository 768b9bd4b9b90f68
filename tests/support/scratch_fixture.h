#pragma once
// A GoogleTest fixture for tests that write files: a scratch directory, and files written into
// it with a mode.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch.h"

namespace tavrin::test {

class ScratchFiles : public ::testing::Test {
  protected:
    std::string Write(const char* name, const std::string& text, mode_t mode) {
        std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    ScratchDir scratch_{"files"};
    const std::filesystem::path dir_ = scratch_.path();
};

}  // namespace tavrin::test
