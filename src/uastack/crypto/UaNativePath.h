// Paths may come in the device's form with backslashes; the files live on Linux.
#pragma once

#include <string>

inline std::string uaNativePath(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}
