// Texts that JUCE's recursive XML and JSON parsers read as nested far deeper than any stack allows,
// under one process locale or another, while a reading that ignores the locale takes them as
// harmless; and the locales to read them under.
#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace zorbel::test
{
/** "C", which a host that never sets a locale leaves, and "C.UTF-8", which stands for the user's
    UTF-8 locale that Qt and GTK hosts set. */
const std::vector<const char*>& everyLocale();

/** Sets the process locale (LC_ALL) for the object's lifetime, then puts the previous one back;
    a locale that the machine lacks throws (which fails the test). */
class ScopedLocale
{
public:
    explicit ScopedLocale (const char* locale);
    ~ScopedLocale();

private:
    std::string previous;
};

struct HostileText
{
    juce::String what;
    juce::String text;
};

/** Characters whose class changes with the locale: U+3000, U+2028, U+1680, U+205F and U+2003 are
    white space under a UTF-8 locale and nothing under "C"; U+00E9 is a letter under a UTF-8
    locale and nothing under "C". */
const std::vector<juce::juce_wchar>& localeDependentCharacters();

/** XML texts nested `depth` levels deep as JUCE reads them under "C" or "C.UTF-8", each built
    round one of the characters above: between a tag's name and an attribute, after a tag's name
    with quotes full of elements behind it, between '=' and the value, before a tag's '>', between
    the elements an entity stands for, and before a document type whose entity expands into
    elements. Also two in any locale, whose names start with "not UTF-8": '<' written in an
    overlong form, which JUCE decodes as '<', and a lead byte without its continuation, which
    JUCE steps over together with the closing quote behind it. Only a text taken as raw bytes can
    hold them: files that are not UTF-8 are read as Windows-1252. */
std::vector<HostileText> hostileXml (int depth = 200000);

/** The text wrapped as juce::AudioProcessor::copyXmlToBinary lays it out, with its bytes as
    they are (that function would write it through JUCE's own XML writer). */
juce::MemoryBlock asBinaryXml (const juce::String& text);

/** JSON texts nested that deep with the characters above between the brackets. */
std::vector<HostileText> hostileJson (int depth = 200000);
} // namespace zorbel::test
