#pragma once

// What a crash in the middle of a save leaves on disk, made for real: the save
// runs in a child process that ends the moment one file's new content is
// complete under its temporary name, before that name replaces the file.
#include "core/Paths.h"

#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace interruptedwrite {

inline QString& stopAt()
{
    static QString name;
    return name;
}

// Runs `save` in a child process that ends at the first write of a file named
// `fileName`. True when it ended there.
inline bool interrupt(const QString& fileName, const std::function<void()>& save)
{
    constexpr int stopped = 42;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        stopAt() = fileName;
        Paths::setWriteHookForTesting([](const QString& path, Paths::WriteStep step) {
            if (step == Paths::WriteStep::written && QFileInfo(path).fileName() == stopAt())
                ::_exit(stopped);
        });
        try {
            save();
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) && WEXITSTATUS(status) == stopped;
}

} // namespace interruptedwrite
