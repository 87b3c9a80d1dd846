#ifndef TESSGEN_FRONTEND_SOURCEPLACE_H
#define TESSGEN_FRONTEND_SOURCEPLACE_H

#include <string>

// What a refusal appends so that the user finds the element: " (файл '<file>', строка <line>)",
// without the line when it is not known (0), and nothing at all when the file is not known
// (records that were never read from a file).
std::string sourcePlace(const std::string& file, int line);

#endif
