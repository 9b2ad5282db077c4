#pragma once

#include <cstdio>

// Whether a standard stream is a terminal, where progress lines may rewrite themselves.
bool isTerminal(std::FILE *stream);
