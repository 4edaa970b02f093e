// UTF-8, as velto-pack holds every string, and the UTF-16 of the wide Windows API.
#pragma once

#include <string>

// What is not valid becomes U+FFFD, which no file name or code page conversion then matches.
std::wstring WideFromUtf8(const std::string& utf8);
std::string Utf8FromWide(const std::wstring& wide);
