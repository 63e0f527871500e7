// tdl-check FILE...: reports what Tally would refuse when it loads these TDL files, one line
// "file:line: what is wrong" each on standard error. Exit code 0 when all are clean, 1 when
// one has problems, 2 when one cannot be read or no file is named.
#include <algorithm>
#include <iostream>

#include "tdl_check.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: tdl-check FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
        status = std::max(status, korvane::tdlcheck::RunTdlCheck(argv[i], std::cerr));
    return status;
}
