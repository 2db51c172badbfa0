#pragma once

#include <string>

/** Byte sequences that strict UTF-8 refuses, one of each kind. JUCE 7.0.5's own check accepts some
    of them (the overlong forms), and its strings then overrun their buffers. */
struct InvalidUtf8
{
    const char* name;
    std::string bytes;
};

inline const InvalidUtf8 invalidUtf8Table[] = {
    {"overlong two-byte NUL", "\xC0\x80"},
    {"overlong two-byte", "\xC1\xBF"},
    {"overlong three-byte H", "\xE0\x81\x88"},
    {"overlong three-byte", "\xE0\x9F\xBF"},
    {"overlong four-byte", "\xF0\x80\x80\x80"},
    {"overlong four-byte BMP", "\xF0\x8F\xBF\xBF"},
    {"lone continuation 80", "\x80"},
    {"lone continuation BF", "\xBF"},
    {"high surrogate", "\xED\xA0\x80"},
    {"low surrogate", "\xED\xBF\xBF"},
    {"truncated two-byte", "\xC3"},
    {"truncated three-byte", "\xE2\x82"},
    {"truncated four-byte", "\xF0\x9F\x98"},
    {"two-byte lead before ASCII", "\xC3(x"},
    {"byte FF", "\xFF"},
    {"byte FE", "\xFE"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
    {"lead F5", "\xF5\x80\x80\x80"},
    {"NUL", std::string ("a\0b", 3)},
};
