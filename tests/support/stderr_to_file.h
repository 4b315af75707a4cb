/*
 * Captures stderr at descriptor level, so writes that bypass the C and C++ streams are caught too.
 * The text is read back with finish, which ends the redirection; the file goes with the object.
 */
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace tramelo::testing
{

// Redirects this process's stderr into a file for the scope.
class StderrToFile
{
public:
    StderrToFile()
    {
        // A writable array, since mkstemp replaces the X's in place.
        char name[] = "/tmp/tramelo-stderr-XXXXXX";
        fileDescriptor = ::mkstemp(name);
        path = name;
        // Text buffered earlier still goes to the old stderr.
        std::fflush(stderr);
        savedStderr = ::dup(STDERR_FILENO);
        ::dup2(fileDescriptor, STDERR_FILENO);
    }

    ~StderrToFile()
    {
        restore();
        ::close(fileDescriptor);
        ::unlink(path.c_str());
    }

    std::string finish()
    {
        restore();
        std::ifstream in(path, std::ios::binary);
        std::ostringstream contents;
        contents << in.rdbuf();
        return contents.str();
    }

private:
    void restore()
    {
        if (savedStderr < 0)
            return;
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        // Marks the redirection as undone, so the destructor's call after finish does nothing.
        savedStderr = -1;
    }

    int fileDescriptor = -1;
    int savedStderr = -1;
    std::string path;
};

} // namespace tramelo::testing
