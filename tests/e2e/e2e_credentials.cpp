// e2e-credentials DB HOST: the rows the credential store holds for HOST, one
// "user<TAB>password" line each (an empty password for one not remembered). Test helper.
#include <cstdio>

#include "credentials/credential_store.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e-credentials DB HOST\n");
        return 2;
    }
    std::vector<std::string> names;
    std::vector<tavrin::Secret> passwords;
    tavrin::credentials::LoadCredentials(argv[1], argv[2], names, passwords);
    for (std::size_t i = 0; i < names.size(); ++i)
        std::printf("%s\t%s\n", names[i].c_str(), passwords[i].c_str());
    return 0;
}
