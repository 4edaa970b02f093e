// The texts setup.exe shows, in German and in English, and the choice between them.
#pragma once

#include <cstdint>

enum TTextId {
    TEXT_CAPTION,             // the window's caption and its waiting text
    TEXT_ARCHIVE_UNREADABLE,  // the archive cannot be opened or read
    TEXT_DECODE_FAILED,       // an entry, Install.ini or the archive as a whole is not sound
    TEXT_START_FAILED,        // the installer cannot be started
    TEXT_FOLDER_FAILED,       // no extraction folder could be made
};

enum TLanguage : uint8_t { LANGUAGE_GERMAN, LANGUAGE_ENGLISH };

// The language in use; German until ChooseLanguage has run.
extern TLanguage language;

// The text in the language in use (UTF-8).
const char* Say(TTextId id);

// The system's language identifier (primary and sub-language) of the
// language in use, for the system's own reasons in the boxes.
uint16_t SystemLanguageId();

// Chooses the language: German when the user's UI language (a system
// language identifier) is German, English otherwise; a "/LANG=de" or
// "/LANG=en" among the program's leading switches in arguments (its
// command line after the program's name) overrides that.
void ChooseLanguage(uint16_t uiLanguage, const char* arguments);
// The same with the system's UI language.
void ChooseUserLanguage(const char* arguments);
