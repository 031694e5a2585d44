// Writes the manual page shotlyn(1) from the text of `shotlyn --help`: write_manpage VERSION OUT.1
#include "ManPage.h"
#include "app/Usage.h"

#include <cstdio>
#include <fstream>

int main(int argc, char *argv[]) {
    if (argc != 3) {
        fputs("usage: write_manpage VERSION OUT.1\n", stderr);
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << manpage::format(usage::commandLine(), argv[1]);
    out.close();
    if (!out) {
        fprintf(stderr, "write_manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
