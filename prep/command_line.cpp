// Splitting setup.exe's command line, and its leading switches.
#include "prep/command_line.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* text) {
    while (IsBlank(*text)) ++text;
    return text;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when text starts with prefix (upper case), in any case.
bool StartsWith(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (Upper(*text) != *prefix) return false;
    }
    return true;
}

bool SameText(const char* text, const char* upper) {
    return StartsWith(text, upper) && text[__builtin_strlen(upper)] == 0;
}

}  // namespace

const char* TakeArgument(const char* text, TString& argument) {
    argument = "";
    unsigned quotes = 0;  // odd inside a quoted part
    const char* at = text;
    while (*at && (quotes % 2 != 0 || !IsBlank(*at))) {
        if (*at == '\\') {
            unsigned backslashes = 0;
            while (*at == '\\') {
                ++backslashes;
                ++at;
            }
            if (*at != '"') {
                while (backslashes--) argument += '\\';
                continue;
            }
            for (unsigned i = 0; i < backslashes / 2; ++i) argument += '\\';
            if (backslashes % 2 != 0) {
                argument += '"';
                ++at;
                continue;
            }
        }
        if (*at != '"') {
            argument += *at++;
            continue;
        }
        // A run of double quotes: the first opens or closes; inside a quoted
        // part every third one is a character.
        ++quotes;
        ++at;
        while (*at == '"') {
            if (++quotes == 3) {
                argument += '"';
                quotes = 0;
            }
            ++at;
        }
        if (quotes == 2) quotes = 0;
    }
    return SkipBlanks(at);
}

TSwitches ReadSwitches(const char* arguments) {
    TSwitches switches;
    TString argument;
    for (const char* at = SkipBlanks(arguments); *at;) {
        at = TakeArgument(at, argument);
        const char* word = argument.c_str();
        if (SameText(word, "--")) break;
        if (StartsWith(word, "/LANG=")) {
            // Another language is taken as a switch and changes nothing.
            const char* code = word + 6;
            if (SameText(code, "DE")) switches.language = SWITCH_LANGUAGE_GERMAN;
            if (SameText(code, "EN")) switches.language = SWITCH_LANGUAGE_ENGLISH;
        } else if (!SameText(word, "/S") && !SameText(word, "/W") && !StartsWith(word, "/LOG=")) {
            break;
        }
    }
    return switches;
}
