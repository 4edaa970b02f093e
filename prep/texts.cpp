// The texts setup.exe shows, and the choice of their language.
#include "prep/texts.h"

#include "platform/system.h"
#include "prep/command_line.h"

// Scalar default, so Say works even before ChooseLanguage runs.
TLanguage language = LANGUAGE_GERMAN;

namespace {

constexpr uint16_t LANG_ID_GERMAN = 0x07;    // primary language LANG_GERMAN
constexpr uint16_t LANG_ID_ENGLISH = 0x09;   // primary language LANG_ENGLISH
constexpr uint16_t SUBLANG_ID_DEFAULT = 1;   // German (Germany), English (United States)
constexpr uint16_t PRIMARY_LANGUAGE_MASK = 0x3FF;

// Rows follow the order of TTextId and columns the order of TLanguage (German 0, English 1), so
// adding a text or a language means keeping both enums in step with this table.
const char* const TEXTS[][2] = {
    {"Bitte warten. Installation wird vorbereitet...", "Please wait. Preparing installation..."},
    {"SETUP.TMP kann nicht gelesen werden.", "SETUP.TMP cannot be read."},
    {"Fehler beim Decodieren!", "Error while decoding!"},
    {"INSTALL.EXE kann nicht gestartet werden.", "INSTALL.EXE cannot be started."},
    {"Der Ordner f\xC3\xBCr die Installation kann nicht angelegt werden.",
     "The folder for the installation cannot be created."},
};

}  // namespace

const char* Say(TTextId id) { return TEXTS[id][language]; }

uint16_t SystemLanguageId() {
    const uint16_t primary = language == LANGUAGE_GERMAN ? LANG_ID_GERMAN : LANG_ID_ENGLISH;
    // Sub-language in the bits above the low ten, primary language in the low ten: German gives
    // 0x407, English 0x409.
    return static_cast<uint16_t>(SUBLANG_ID_DEFAULT << 10 | primary);
}

void ChooseLanguage(uint16_t uiLanguage, const char* arguments) {
    // The mask keeps the primary language only, so any German variant counts as German: 0x0807 &
    // 0x3FF is 0x07.
    language = (uiLanguage & PRIMARY_LANGUAGE_MASK) == LANG_ID_GERMAN ? LANGUAGE_GERMAN
                                                                     : LANGUAGE_ENGLISH;
    const TSwitches switches = ReadSwitches(arguments);
    // The switches are applied after the system's choice so that they win; with neither switch
    // given, the system's choice stands.
    if (switches.language == SWITCH_LANGUAGE_GERMAN) language = LANGUAGE_GERMAN;
    if (switches.language == SWITCH_LANGUAGE_ENGLISH) language = LANGUAGE_ENGLISH;
}

void ChooseUserLanguage(const char* arguments) {
    ChooseLanguage(Sys().GetUserDefaultUILanguage(), arguments);
}
