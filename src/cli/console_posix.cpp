#include "cli/console.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace korvane::cli {

void SetUpConsole() {
    // A reader that went away (`korvane-cli export | head -n 1`) must not end an export before
    // its file is written: the write fails instead, and the report says so at the end.
    signal(SIGPIPE, SIG_IGN);
    // A closed standard stream would be the first number a new file gets, and the progress
    // lines would go into that file. The null device takes the number instead, opened for
    // reading where the program writes (and the other way round), so that using the stream
    // still fails as it would have.
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (fcntl(stream, F_GETFD) != -1) continue;
        const int fd = open("/dev/null", (stream == STDIN_FILENO ? O_WRONLY : O_RDONLY));
        if (fd >= 0 && fd != stream) {
            dup2(fd, stream);
            close(fd);
        }
    }
}

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int HangUpSignal() { return SIGHUP; }

}  // namespace korvane::cli
