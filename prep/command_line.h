// setup.exe's command line: split into arguments as the system splits it, and its own leading
// switches.
#pragma once

#include "prep/tstring.h"

// Takes the argument that starts at text into argument, as the system's
// splitter does: spaces and tabs end it outside double quotes, a double
// quote opens and closes a quoted part, backslashes before a double quote
// are halved (an odd number leaves the quote as a character), and within a
// quoted part three double quotes in a row give one. Returns the start of
// the next argument (after the spaces between), or the terminator.
const char* TakeArgument(const char* text, TString& argument);

constexpr int SWITCH_LANGUAGE_NONE = 0;     // no "/LANG=" for a language of ours
constexpr int SWITCH_LANGUAGE_GERMAN = 1;   // "/LANG=de"
constexpr int SWITCH_LANGUAGE_ENGLISH = 2;  // "/LANG=en"

// The switches setup.exe reads from the start of its arguments, in any case:
// "/S", "/W", "/LANG=xx" and "/LOG=path" (a later one of the same kind wins).
// The first other argument ends them; so does "--".
struct TSwitches {
    int language = SWITCH_LANGUAGE_NONE;
};

// arguments: the command line after the program's name.
TSwitches ReadSwitches(const char* arguments);
