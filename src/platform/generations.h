// Numbered generations of a file, newest first, as the log keeps its old
// files and a deploy its backups: generation `first` is the newest, `last`
// the oldest.
#pragma once

namespace pcbtrans::os {

// Makes generation `first` free for a new newest one: the generations up to
// the first free number shift up by one, each onto a free name, so that a
// step that fails (or a process killed between two) loses nothing and the
// next call goes on from where it stopped; only with all of them there is
// the oldest dropped, first. `nameOf(n)` is generation n's file;
// `present(file)`, `drop(oldest)` and `move(from, to)` do what they say,
// false from the last two stopping the shift. False when it stopped.
template <class NameOf, class Present, class Drop, class Move>
bool makeRoomForNewest(int first, int last, NameOf nameOf, Present present, Drop drop, Move move) {
    int free = first;  // the lowest free generation
    while (free <= last && present(nameOf(free))) ++free;
    if (free > last) {
        if (!drop(nameOf(last))) return false;
        free = last;
    }
    for (int n = free - 1; n >= first; --n)
        if (!move(nameOf(n), nameOf(n + 1))) return false;
    return true;
}

}  // namespace pcbtrans::os
