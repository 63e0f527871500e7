#pragma once
#include <QStringList>
#include <string>

namespace korvane {

// A second start of a program that takes files on its command line (the head office's) ends at
// once, as a second start of the wizard does; its files must not get lost. Before it asks the
// running copy to come to the front (raise_request.h), it writes their full paths into a small
// file of its own beside the guard, in a folder that only the user can write; the running copy
// takes them when the request arrives. A request that comes as several at once takes them all.

// Writes the paths (made full against the current folder) for the copy that holds the guard
// named `lock`. Returns false when they could not be written.
bool HandOverFiles(const std::string& lock, const QStringList& paths);

// Takes (reads and removes) the files that second starts handed over to the copy holding the
// guard `lock`, in the order they were handed over; each path once.
QStringList TakeHandedOverFiles(const std::string& lock);

// Where the hand-over files of the guard `lock` go: the start of their full paths (a folder of
// the user's alone and a name prefix). Empty when there is no such place.
QString HandOverPrefix(const std::string& lock);

}  // namespace korvane
